// The peer of `kelvra-cli inspect FILE --json` in the `peer` benchmark (bench/peer.sh): DuckDB's
// CSV reader makes a column profile of FILE, the number of records and of non-empty values in
// every column, and prints it as one JSON array [records, column 1, column 2, ...].
// Usage: node duckdb_profile.mjs FILE   (run where @duckdb/node-api is installed)
import { DuckDBInstance } from '@duckdb/node-api';

const file = process.argv[2];
if (!file) {
    console.error('usage: node duckdb_profile.mjs FILE');
    process.exit(2);
}
const literal = `'${file.replaceAll("'", "''")}'`;
const sql = `SELECT count(*), count(COLUMNS(*)) FROM read_csv(${literal}, all_varchar=true, ` +
    `header=false, delim=',', quote='"', strict_mode=false, null_padding=true)`;

const instance = await DuckDBInstance.create(':memory:');
const connection = await instance.connect();
const result = await connection.runAndReadAll(sql);
console.log(JSON.stringify(result.getRows()[0].map(Number)));
