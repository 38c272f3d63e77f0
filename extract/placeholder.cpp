// Replaced by the extraction writer.
