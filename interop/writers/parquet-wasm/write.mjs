// Writes the example file's eight columns with parquet-wasm (the Rust
// parquet crate built for WebAssembly), from an apache-arrow JS table, once
// per file of the list below, and a manifest.json that describes every file.
//
//   node write.mjs OUTDIR
//
// The table is built with an explicit Arrow schema (nullability and all) and
// handed to the WebAssembly module as an Arrow IPC stream. What parquet-wasm
// cannot do shapes the files: an Arrow timestamp cannot hold 4714 BC in
// nanoseconds, so int96_field is its twelve bytes as FIXED_LEN_BYTE_ARRAY(12);
// int64_field is a LIST; its WriterPropertiesBuilder has no bloom filter
// setting, and the page index comes with page-level statistics.
import fs from 'node:fs'
import path from 'node:path'
import { fileURLToPath } from 'node:url'
import {
  Binary, Bool, Field, FixedSizeBinary, Float32, Float64, Int64, List, RecordBatch,
  Schema, Struct, Table, TimeMillisecond, makeBuilder, makeData, tableToIPC,
} from 'apache-arrow'
import * as wasm from 'parquet-wasm'

const numRows = 500

const fields = [
  new Field('boolean_field', new Bool(), false),
  new Field('int32_field', new TimeMillisecond(), false),
  new Field('int64_field', new List(new Field('element', new Int64(), false)), false),
  new Field('int96_field', new FixedSizeBinary(12), false),
  new Field('float_field', new Float32(), false),
  new Field('double_field', new Float64(), false),
  new Field('ba_field', new Binary(), true),
  new Field('flba_field', new FixedSizeBinary(10), false),
]

function columnValues() {
  const rows = Array.from({ length: numRows }, (_, i) => i)
  const text = new TextEncoder()
  const float11 = Math.fround(1.1)
  return [
    rows.map(i => i % 2 === 0),
    rows.map(i => i),
    rows.map(i => [BigInt(2 * i) * 10n ** 12n, BigInt(2 * i + 1) * 10n ** 12n]),
    rows.map(i => {
      const bytes = new Uint8Array(12)
      const words = new DataView(bytes.buffer)
      for (let w = 0; w < 3; w++) words.setUint32(4 * w, i + w, true)
      return bytes
    }),
    // The product of two floats is exact in a double; fround rounds it once.
    rows.map(i => Math.fround(i * float11)),
    rows.map(i => i * 1.1111111),
    rows.map(i => i % 2 === 0 ? text.encode(`parquet${String(i).padStart(3, '0')}`) : null),
    rows.map(i => new Uint8Array(10).fill(i % 256)),
  ]
}

function exampleTable() {
  const children = columnValues().map((values, c) => {
    const builder = makeBuilder({ type: fields[c].type, nullValues: [null] })
    for (const value of values) builder.append(value)
    return builder.finish().flush()
  })
  const schema = new Schema(fields)
  const data = makeData({ type: new Struct(fields), length: numRows, nullCount: 0, children })
  return new Table(schema, new RecordBatch(schema, data))
}

const { Compression: C, Encoding: E, EnabledStatistics, WriterVersion } = wasm
const smallPages = { dataPageSizeLimit: 1, writeBatchSize: 20 }

// [file, codec, encoding asked for, page version, settings, encoded columns]
const files = [
  ['snappy.default.v1.parquet', 'SNAPPY', 'default', 1, {}, []],
  ['zstd.default.v2.small-pages.parquet', 'ZSTD', 'default', 2, smallPages, []],
  ['gzip.default.v1.row-groups.parquet', 'GZIP', 'default', 1, { maxRowGroupSize: 100 }, []],
  // Every column, int64_field's leaf too, by the file-wide settings.
  ['uncompressed.plain.v1.parquet', 'UNCOMPRESSED', 'PLAIN', 1, { dictionary: false }, []],
  // The column settings take a column's name as a path of one part, so
  // int64_field's leaf (int64_field.list.element) cannot be named: it keeps
  // the default encoding.
  ['lz4_raw.delta_binary_packed.v2.small-pages.parquet', 'LZ4_RAW', 'DELTA_BINARY_PACKED', 2,
    smallPages, ['int32_field']],
  ['brotli.delta_byte_array.v2.parquet', 'BROTLI', 'DELTA_BYTE_ARRAY', 2, {},
    ['ba_field', 'flba_field']],
  ['lz4.delta_length_byte_array.v1.parquet', 'LZ4', 'DELTA_LENGTH_BYTE_ARRAY', 1, {},
    ['ba_field']],
  ['zstd.byte_stream_split.v2.parquet', 'ZSTD', 'BYTE_STREAM_SPLIT', 2, {},
    ['int32_field', 'float_field', 'double_field', 'flba_field']],
]

function properties(codec, encoding, version, settings, columns) {
  let builder = new wasm.WriterPropertiesBuilder()
    .setCompression(C[codec])
    .setWriterVersion(version === 2 ? WriterVersion.V2 : WriterVersion.V1)
    .setStatisticsEnabled(EnabledStatistics.Page)
  if (settings.dataPageSizeLimit) builder = builder.setDataPageSizeLimit(settings.dataPageSizeLimit)
  if (settings.writeBatchSize) builder = builder.setWriteBatchSize(settings.writeBatchSize)
  if (settings.maxRowGroupSize) builder = builder.setMaxRowGroupSize(settings.maxRowGroupSize)
  if (settings.dictionary === false) {
    builder = builder.setDictionaryEnabled(false).setEncoding(E[encoding])
  }
  for (const column of columns) {
    // An encoding asked for is used only where no dictionary is.
    builder = builder.setColumnDictionaryEnabled(column, false).setColumnEncoding(column, E[encoding])
  }
  return builder.build()
}

// parquet-wasm exports no package.json: read the installed one beside us.
function packageVersion(name) {
  const here = path.dirname(fileURLToPath(import.meta.url))
  const file = path.join(here, 'node_modules', name, 'package.json')
  return JSON.parse(fs.readFileSync(file, 'utf8')).version
}

function main() {
  if (process.argv.length !== 3) {
    console.error('usage: node write.mjs OUTDIR')
    process.exit(2)
  }
  const out = process.argv[2]
  const table = exampleTable()
  const ipc = tableToIPC(table, 'stream')
  const entries = []
  for (const [file, codec, encoding, version, settings, columns] of files) {
    const bytes = wasm.writeParquet(wasm.Table.fromIPCStream(ipc),
      properties(codec, encoding, version, settings, columns))
    fs.writeFileSync(path.join(out, file), bytes)
    const shown = { ...settings, statistics: 'Page (with the column and offset index)' }
    if (columns.length) {
      shown.encoded_columns = columns
      shown.dictionary = 'off for the encoded columns'
    }
    entries.push({
      file,
      codec,
      encoding,
      page_version: String(version),
      settings: shown,
      columns: {
        int64_field: 'LIST of a REQUIRED element (three-level list)',
        int96_field: 'FIXED_LEN_BYTE_ARRAY(12) holding the twelve bytes',
      },
      missing: [],
      stand_ins: { int96_field: 'FIXED_LEN_BYTE_ARRAY' },
    })
  }
  const manifest = {
    writer: 'parquet-wasm',
    writer_version: packageVersion('parquet-wasm'),
    api: `writeParquet(Table.fromIPCStream(tableToIPC(apache-arrow ${packageVersion('apache-arrow')} table, 'stream')), WriterPropertiesBuilder()...build()) under Node.js`,
    reproducible: true,
    files: entries,
  }
  fs.writeFileSync(path.join(out, 'manifest.json'), JSON.stringify(manifest, null, 2) + '\n')
}

try {
  main()
} catch (error) {
  console.error(`parquet-wasm: ${String(error?.message ?? error).split('\n')[0]}`)
  process.exit(1)
}
