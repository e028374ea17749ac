// Reads each Parquet file named on the command line with hyparquet and
// prints one JSON line per file: {"file", "columns": {name: [values]}} or
// {"file", "error"}. Times and timestamps stay integers in the file's own
// unit (hyparquet's default parsers make a Date of milliseconds, which
// would hide what it decoded), dates stay days; BigInts, bytes and
// non-finite floats are tagged so that JSON carries them whole.
import { asyncBufferFromFile, parquetReadObjects } from 'hyparquet'
import { compressors } from 'hyparquet-compressors'

const parsers = {
  timestampFromMilliseconds: (v) => BigInt(v),
  timestampFromMicroseconds: (v) => BigInt(v),
  timestampFromNanoseconds: (v) => BigInt(v),
  dateFromDays: (v) => v,
}

function tagged(value) {
  if (typeof value === 'bigint') return { $int: value.toString() }
  if (typeof value === 'number' && !Number.isFinite(value)) return { $float: String(value) }
  if (value instanceof Uint8Array) return { $hex: Buffer.from(value).toString('hex') }
  if (value instanceof Date) return { $date_ms: value.getTime() }
  if (Array.isArray(value) || ArrayBuffer.isView(value)) return Array.from(value, tagged)
  if (value && typeof value === 'object') {
    return Object.fromEntries(Object.entries(value).map(([k, v]) => [k, tagged(v)]))
  }
  return value === undefined ? null : value
}

for (const file of process.argv.slice(2)) {
  let line
  try {
    const rows = await parquetReadObjects({
      file: await asyncBufferFromFile(file), compressors, parsers, utf8: false,
    })
    const columns = {}
    for (const row of rows) {
      for (const [name, value] of Object.entries(row)) {
        (columns[name] ??= []).push(tagged(value))
      }
    }
    line = { file, columns }
  } catch (error) {
    line = { file, error: String(error?.message ?? error).split('\n')[0] }
  }
  process.stdout.write(JSON.stringify(line) + '\n')
}
