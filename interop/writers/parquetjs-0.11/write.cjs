// Writes the example file's eight columns with parquetjs 0.11.2 (2018), a
// JavaScript writer still found in old pipelines, once per codec, encoding
// and page version it offers, and a manifest.json that describes every file.
//
//   node write.cjs OUTDIR
//
// parquetjs takes an INT96 as one JavaScript number, which cannot hold the
// example's three words: int96_field is a FIXED_LEN_BYTE_ARRAY(12) of the
// same bytes. int64_field is a bare repeated column, as in the example.
const fs = require('fs')
const path = require('path')
const parquet = require('parquetjs')

const out = process.argv[2]
if (!out) {
  console.error('usage: node write.cjs OUTDIR')
  process.exit(2)
}

const FLOAT_NEAREST_1_1 = new Float32Array(new Uint32Array([0x3f8ccccd]).buffer)[0]

function schemaFor(codec, encoding) {
  const field = (type, extra = {}) => ({ type, compression: codec, ...extra,
    ...(encoding === 'RLE' && (type === 'BOOLEAN' || type === 'INT32') ? { encoding: 'RLE', typeLength: type === 'INT32' ? 32 : 1 } : {}) })
  return new parquet.ParquetSchema({
    boolean_field: field('BOOLEAN'),
    int32_field: field('TIME_MILLIS'),
    int64_field: { type: 'INT64', repeated: true, compression: codec },
    int96_field: { type: 'FIXED_LEN_BYTE_ARRAY', typeLength: 12, compression: codec },
    float_field: field('FLOAT'),
    double_field: field('DOUBLE'),
    ba_field: { type: 'BYTE_ARRAY', optional: true, compression: codec },
    flba_field: { type: 'FIXED_LEN_BYTE_ARRAY', typeLength: 10, compression: codec },
  })
}

function row(i) {
  const words = Buffer.alloc(12)
  words.writeUInt32LE(i, 0)
  words.writeUInt32LE(i + 1, 4)
  words.writeUInt32LE(i + 2, 8)
  const r = {
    boolean_field: i % 2 === 0,
    int32_field: i,
    int64_field: [2 * i * 1e12, (2 * i + 1) * 1e12],
    int96_field: words,
    float_field: Math.fround(i * FLOAT_NEAREST_1_1),
    double_field: i * 1.1111111,
    flba_field: Buffer.alloc(10, i % 256),
  }
  if (i % 2 === 0) r.ba_field = Buffer.from('parquet' + String(i).padStart(3, '0'))
  return r
}

// (file, codec, encoding, data page version 2?)
const FILES = [
  ['uncompressed.plain.v2.parquet', 'UNCOMPRESSED', 'PLAIN', true],
  ['snappy.plain.v2.parquet', 'SNAPPY', 'PLAIN', true],
  ['gzip.plain.v2.parquet', 'GZIP', 'PLAIN', true],
  ['brotli.plain.v2.parquet', 'BROTLI', 'PLAIN', true],
  ['snappy.plain.v1.parquet', 'SNAPPY', 'PLAIN', false],
  ['snappy.rle.v2.parquet', 'SNAPPY', 'RLE', true],
  ['snappy.rle.v1.parquet', 'SNAPPY', 'RLE', false],
]

const COLUMNS = {
  int32_field: 'INT32 TIME_MILLIS; with RLE asked for, RLE values of 32 bits (an encoding the format gives only to levels, BOOLEAN and dictionary indices)',
  int96_field: 'REQUIRED FIXED_LEN_BYTE_ARRAY(12) holding the twelve bytes',
}

async function main() {
  const entries = []
  for (const [file, codec, encoding, v2] of FILES) {
    const writer = await parquet.ParquetWriter.openFile(
      schemaFor(codec, encoding), path.join(out, file), { useDataPageV2: v2 })
    for (let i = 0; i < 500; i++) await writer.appendRow(row(i))
    await writer.close()
    entries.push({
      file, codec, encoding, page_version: v2 ? '2' : '1',
      settings: { useDataPageV2: v2 },
      columns: COLUMNS, missing: [], stand_ins: { int96_field: 'FIXED_LEN_BYTE_ARRAY' },
    })
  }
  const manifest = {
    writer: 'parquetjs-0.11',
    writer_version: require('parquetjs/package.json').version,
    api: 'ParquetWriter.openFile(new ParquetSchema({...}), file, {useDataPageV2}), appendRow, close',
    reproducible: true,
    files: entries,
  }
  fs.writeFileSync(path.join(out, 'manifest.json'), JSON.stringify(manifest, null, 2) + '\n')
}

main().catch((error) => {
  console.error(`parquetjs: ${String(error?.message ?? error).split('\n')[0]}`)
  process.exit(1)
})
