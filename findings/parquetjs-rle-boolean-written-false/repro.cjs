// A BOOLEAN column written with RLE encoding by parquetjs and read back:
// every value must come back as written. A PLAIN column of the same values
// is the control. Exit 1: values are lost; 0: they are not; 2: could not run.
//
//   node repro.cjs [FILE]   (the file written; default a temporary one)
const fs = require('fs')
const os = require('os')
const path = require('path')
async function main() {
  // Inside main: a package that does not load is a failure to run, not the fault.
  const parquet = require('parquetjs')
  const file = process.argv[2] ??
    path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'repro-')), 'rle-boolean.parquet')
  const schema = new parquet.ParquetSchema({
    // parquetjs's RLE needs the bit width, given as typeLength.
    rle: { type: 'BOOLEAN', encoding: 'RLE', typeLength: 1 },
    plain: { type: 'BOOLEAN' },
  })
  const written = [true, false, true, true, false, true, false, false]
  const writer = await parquet.ParquetWriter.openFile(schema, file)
  for (const value of written) await writer.appendRow({ rle: value, plain: value })
  await writer.close()

  const reader = await parquet.ParquetReader.openFile(file)
  const cursor = reader.getCursor()
  const read = { rle: [], plain: [] }
  for (let row; (row = await cursor.next());) {
    read.rle.push(row.rle)
    read.plain.push(row.plain)
  }
  await reader.close()
  console.log(`parquetjs ${require('parquetjs/package.json').version}`)
  console.log(`expected: rle ${JSON.stringify(written)}`)
  console.log(`actual:   rle ${JSON.stringify(read.rle)}`)
  console.log(`control:  plain ${JSON.stringify(read.plain)}`)
  process.exit(JSON.stringify(read.rle) === JSON.stringify(written) ? 0 : 1)
}

main().catch((error) => {
  console.error(`could not run: ${String(error?.message ?? error).split('\n')[0]}`)
  process.exit(2)
})
