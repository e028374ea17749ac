// Writes the example file's eight columns with hyparquet-writer, once per
// codec, encoding and page/row-group setting, and a manifest.json that
// describes every file.
//
//   node write.mjs OUTDIR
//
// The schema is given explicitly (parquetWriteBuffer's `schema`), so no
// column type is guessed from the data. What the writer cannot do shapes it:
// it writes no INT96 (int96_field is a FIXED_LEN_BYTE_ARRAY(12) of the same
// bytes), no bare repeated leaf (int64_field is a LIST), and only data page
// version 2.
import fs from 'node:fs'
import path from 'node:path'
import zlib from 'node:zlib'
import { parquetWriteBuffer } from 'hyparquet-writer'

const numRows = 500
const columnNames = [
  'boolean_field', 'int32_field', 'int64_field', 'int96_field',
  'float_field', 'double_field', 'ba_field', 'flba_field',
]

const schema = [
  { name: 'root', num_children: 8 },
  { name: 'boolean_field', type: 'BOOLEAN', repetition_type: 'REQUIRED' },
  {
    name: 'int32_field', type: 'INT32', repetition_type: 'REQUIRED', converted_type: 'TIME_MILLIS',
    logical_type: { type: 'TIME', isAdjustedToUTC: true, unit: 'MILLIS' },
  },
  // The three-level LIST of a required element.
  { name: 'int64_field', repetition_type: 'REQUIRED', converted_type: 'LIST', num_children: 1 },
  { name: 'list', repetition_type: 'REPEATED', num_children: 1 },
  { name: 'element', type: 'INT64', repetition_type: 'REQUIRED' },
  { name: 'int96_field', type: 'FIXED_LEN_BYTE_ARRAY', type_length: 12, repetition_type: 'REQUIRED' },
  { name: 'float_field', type: 'FLOAT', repetition_type: 'REQUIRED' },
  { name: 'double_field', type: 'DOUBLE', repetition_type: 'REQUIRED' },
  { name: 'ba_field', type: 'BYTE_ARRAY', repetition_type: 'OPTIONAL' },
  { name: 'flba_field', type: 'FIXED_LEN_BYTE_ARRAY', type_length: 10, repetition_type: 'REQUIRED' },
]

/** The column values, row i at index i. */
function columnValues() {
  const rows = Array.from({ length: numRows }, (_, i) => i)
  const text = new TextEncoder()
  const float11 = Math.fround(1.1)
  return {
    boolean_field: rows.map(i => i % 2 === 0),
    int32_field: rows.map(i => i),
    int64_field: rows.map(i => [BigInt(2 * i) * 10n ** 12n, BigInt(2 * i + 1) * 10n ** 12n]),
    int96_field: rows.map(i => {
      const bytes = new Uint8Array(12)
      const words = new DataView(bytes.buffer)
      for (let w = 0; w < 3; w++) words.setUint32(4 * w, i + w, true)
      return bytes
    }),
    // The product of two floats is exact in a double; fround rounds it once.
    float_field: rows.map(i => Math.fround(i * float11)),
    double_field: rows.map(i => i * 1.1111111),
    ba_field: rows.map(i => i % 2 === 0 ? text.encode(`parquet${String(i).padStart(3, '0')}`) : null),
    flba_field: rows.map(i => new Uint8Array(10).fill(i % 256)),
  }
}

// Each encoding the writer takes per column, and the columns whose physical
// type it accepts it for; the other columns keep the writer's own choice.
const encodings = {
  default: [],
  plain: columnNames,
  // Not boolean_field: the writer builds no dictionary of booleans.
  rle_dictionary: ['int32_field', 'int64_field', 'int96_field', 'float_field', 'double_field', 'ba_field', 'flba_field'],
  delta_binary_packed: ['int32_field', 'int64_field'],
  delta_length_byte_array: ['ba_field'],
  // The writer takes DELTA_BYTE_ARRAY for BYTE_ARRAY only, not FIXED_LEN_BYTE_ARRAY.
  delta_byte_array: ['ba_field'],
  byte_stream_split: ['int32_field', 'int64_field', 'int96_field', 'float_field', 'double_field', 'flba_field'],
  rle: ['boolean_field'],
}

// SNAPPY is built in; for other codecs the writer takes a compressor
// function, which node's zlib supplies for GZIP and BROTLI.
const codecs = {
  UNCOMPRESSED: undefined,
  SNAPPY: undefined,
  GZIP: { compressor: data => zlib.gzipSync(data), source: 'node:zlib gzipSync' },
  BROTLI: { compressor: data => zlib.brotliCompressSync(data), source: 'node:zlib brotliCompressSync' },
}

// pageSize is a byte estimate per column: 160 bytes are 40 rows of INT32 and
// FLOAT, 20 of DOUBLE, 10 of the two-element int64_field, but all 500
// booleans (an eighth of a byte each).
const smallPages = { name: 'small-pages', options: { pageSize: 160 } }
const rowGroups = { name: 'row-groups', options: { rowGroupSize: 100 } }

/** Every codec with the default encoding; every encoding with SNAPPY, alone and in small pages. */
function outputFiles() {
  const outputs = Object.keys(codecs).map(codec => ({ codec, encoding: 'default' }))
  for (const encoding of Object.keys(encodings)) {
    if (encoding !== 'default') outputs.push({ codec: 'SNAPPY', encoding })
    outputs.push({ codec: 'SNAPPY', encoding, setting: smallPages })
  }
  outputs.push({ codec: 'SNAPPY', encoding: 'default', setting: rowGroups })
  return outputs
}

function fileName({ codec, encoding, setting }) {
  return [codec.toLowerCase(), encoding, 'v2', setting?.name, 'parquet'].filter(Boolean).join('.')
}

function writeFile(file, output, values) {
  const encoded = encodings[output.encoding]
  const columnData = Object.entries(values).map(([name, data]) => {
    const column = { name, data }
    if (encoded.includes(name)) column.encoding = output.encoding.toUpperCase()
    return column
  })
  const compressor = codecs[output.codec]
  const buffer = parquetWriteBuffer({
    columnData,
    schema,
    codec: output.codec,
    compressors: compressor && { [output.codec]: compressor.compressor },
    // One row group unless the setting asks for more (the default is 1000
    // rows, then 100000).
    rowGroupSize: numRows,
    ...output.setting?.options,
  })
  fs.writeFileSync(file, new Uint8Array(buffer))
}

function manifestEntry(output) {
  const settings = { ...output.setting?.options }
  if (output.encoding !== 'default') settings.encoded_columns = encodings[output.encoding]
  if (codecs[output.codec]) settings.compressor = codecs[output.codec].source
  return {
    file: fileName(output),
    codec: output.codec,
    encoding: output.encoding === 'default' ? 'default' : output.encoding.toUpperCase(),
    page_version: '2',
    settings,
    columns: {
      int64_field: 'LIST of a required element (the writer writes no bare repeated leaf)',
      int96_field: 'its twelve bytes as FIXED_LEN_BYTE_ARRAY(12): the writer writes no INT96',
    },
    missing: [],
    stand_ins: { int96_field: 'FIXED_LEN_BYTE_ARRAY' },
  }
}

function writerVersion() {
  // The package's exports hide package.json from import; npm ci put it
  // beside this script.
  const pkg = new URL('node_modules/hyparquet-writer/package.json', import.meta.url)
  return JSON.parse(fs.readFileSync(pkg, 'utf8')).version
}

function main(outDir) {
  const values = columnValues()
  const files = []
  for (const output of outputFiles()) {
    try {
      writeFile(path.join(outDir, fileName(output)), output, values)
    } catch (error) {
      throw new Error(`${fileName(output)}: ${error.message}`)
    }
    files.push(manifestEntry(output))
  }
  const manifest = {
    writer: 'hyparquet-writer',
    writer_version: writerVersion(),
    api: 'parquetWriteBuffer with an explicit schema and columnData, a per-column encoding; data page v2 only',
    reproducible: true,
    files,
  }
  fs.writeFileSync(path.join(outDir, 'manifest.json'), JSON.stringify(manifest, null, 2) + '\n')
}

if (process.argv.length !== 3) {
  console.error('usage: node write.mjs OUTDIR')
  process.exit(2)
}
try {
  main(process.argv[2])
} catch (error) {
  console.error(`hyparquet-writer: ${error.message.split('\n')[0]}`)
  process.exit(1)
}
