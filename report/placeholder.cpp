// Replaced by the report builder.
