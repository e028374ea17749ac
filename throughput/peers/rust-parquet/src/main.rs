//! The throughput tool's work done with the Rust `parquet` crate's low-level
//! API: the example's eight columns at any number of rows, in row groups of
//! 1,000,000, SNAPPY, written through `SerializedFileWriter` and the typed
//! column writers and read back through the typed column readers, every value
//! and level checked. Same command line and JSON line as the C++ tool.
//!
//!     throughput-rust-parquet write|read --rows N --batch 1|1024|group
//!                             --encoding dictionary|plain FILE

use std::fs::File;
use std::sync::Arc;
use std::time::Instant;

use parquet::basic::{Compression, Encoding};
use parquet::column::reader::get_typed_column_reader;
use parquet::data_type::{
    BoolType, ByteArray, ByteArrayType, DataType, DoubleType, FixedLenByteArray,
    FixedLenByteArrayType, FloatType, Int32Type, Int64Type, Int96, Int96Type,
};
use parquet::errors::{ParquetError, Result};
use parquet::file::properties::WriterProperties;
use parquet::file::reader::{FileReader, SerializedFileReader};
use parquet::file::writer::{SerializedFileWriter, SerializedRowGroupWriter};
use parquet::schema::parser::parse_message_type;

const ROW_GROUP_ROWS: usize = 1_000_000;
const SCHEMA: &str = "
message schema {
    required boolean boolean_field;
    required int32 int32_field (TIME_MILLIS);
    repeated int64 int64_field;
    required int96 int96_field;
    required float float_field;
    required double double_field;
    optional binary ba_field;
    required fixed_len_byte_array(10) flba_field;
}";

/// One column of the example: its entries per row, whether it has
/// definition and repetition levels, and entry i's value (None for a null)
/// and repetition level, as the C++ column table makes them.
trait Column {
    type T: DataType;
    const ENTRIES_PER_ROW: usize = 1;
    const DEFINED: bool = false;
    const REPEATED: bool = false;
    fn entry(i: usize) -> (Option<<Self::T as DataType>::T>, i16);
}

struct Booleans;
impl Column for Booleans {
    type T = BoolType;
    fn entry(i: usize) -> (Option<bool>, i16) {
        (Some(i % 2 == 0), 0)
    }
}
struct Int32s;
impl Column for Int32s {
    type T = Int32Type;
    fn entry(i: usize) -> (Option<i32>, i16) {
        (Some(i as i32), 0)
    }
}
struct Int64s;
impl Column for Int64s {
    type T = Int64Type;
    const ENTRIES_PER_ROW: usize = 2;
    const DEFINED: bool = true;
    const REPEATED: bool = true;
    fn entry(i: usize) -> (Option<i64>, i16) {
        (Some((i as u64).wrapping_mul(1_000_000_000_000) as i64), (i % 2) as i16)
    }
}
struct Int96s;
impl Column for Int96s {
    type T = Int96Type;
    fn entry(i: usize) -> (Option<Int96>, i16) {
        let mut value = Int96::new();
        value.set_data(i as u32, (i + 1) as u32, (i + 2) as u32);
        (Some(value), 0)
    }
}
struct Floats;
impl Column for Floats {
    type T = FloatType;
    fn entry(i: usize) -> (Option<f32>, i16) {
        (Some(i as f32 * 1.1f32), 0)
    }
}
struct Doubles;
impl Column for Doubles {
    type T = DoubleType;
    fn entry(i: usize) -> (Option<f64>, i16) {
        (Some(i as f64 * 1.1111111), 0)
    }
}
struct Strings;
impl Column for Strings {
    type T = ByteArrayType;
    const DEFINED: bool = true;
    fn entry(i: usize) -> (Option<ByteArray>, i16) {
        if i % 2 == 1 {
            return (None, 0);
        }
        let digit = |d: usize| ((b'0' as usize + d) % 256) as u8;
        let mut bytes = b"parquet".to_vec();
        bytes.extend([digit(i / 100), digit(i / 10 % 10), digit(i % 10)]);
        (Some(ByteArray::from(bytes)), 0)
    }
}
struct Fixed;
impl Column for Fixed {
    type T = FixedLenByteArrayType;
    fn entry(i: usize) -> (Option<FixedLenByteArray>, i16) {
        (Some(FixedLenByteArray::from(vec![(i % 256) as u8; 10])), 0)
    }
}

struct Options {
    rows: usize,
    batch: Option<usize>, // None: a whole row group
    dictionary: bool,
}

fn write_column<C: Column>(
    row_group: &mut SerializedRowGroupWriter<'_, File>,
    first_row: usize,
    rows: usize,
    options: &Options,
) -> Result<()> {
    let mut column = row_group
        .next_column()?
        .ok_or_else(|| ParquetError::General("too few columns".into()))?;
    let first = first_row * C::ENTRIES_PER_ROW;
    let end = first + rows * C::ENTRIES_PER_ROW;
    // The crate writes whole records only: a batch of the repeated column
    // is rounded up to whole rows of it.
    let batch = options
        .batch
        .map_or(end - first, |b| b.div_ceil(C::ENTRIES_PER_ROW) * C::ENTRIES_PER_ROW);
    let mut values = Vec::with_capacity(batch);
    let mut definition = Vec::with_capacity(batch);
    let mut repetition = Vec::with_capacity(batch);
    let mut at = first;
    while at < end {
        let count = batch.min(end - at);
        values.clear();
        definition.clear();
        repetition.clear();
        for i in at..at + count {
            let (value, level) = C::entry(i);
            definition.push(value.is_some() as i16);
            repetition.push(level);
            values.extend(value);
        }
        column.typed::<C::T>().write_batch(
            &values,
            C::DEFINED.then_some(&definition[..]),
            C::REPEATED.then_some(&repetition[..]),
        )?;
        at += count;
    }
    column.close()
}

fn write(path: &str, options: &Options) -> Result<()> {
    let schema = Arc::new(parse_message_type(SCHEMA)?);
    let mut properties = WriterProperties::builder()
        .set_compression(Compression::SNAPPY)
        .set_dictionary_enabled(options.dictionary);
    if !options.dictionary {
        properties = properties.set_encoding(Encoding::PLAIN);
    }
    let mut writer =
        SerializedFileWriter::new(File::create(path)?, schema, Arc::new(properties.build()))?;
    let mut first = 0;
    while first < options.rows {
        let rows = ROW_GROUP_ROWS.min(options.rows - first);
        let mut row_group = writer.next_row_group()?;
        write_column::<Booleans>(&mut row_group, first, rows, options)?;
        write_column::<Int32s>(&mut row_group, first, rows, options)?;
        write_column::<Int64s>(&mut row_group, first, rows, options)?;
        write_column::<Int96s>(&mut row_group, first, rows, options)?;
        write_column::<Floats>(&mut row_group, first, rows, options)?;
        write_column::<Doubles>(&mut row_group, first, rows, options)?;
        write_column::<Strings>(&mut row_group, first, rows, options)?;
        write_column::<Fixed>(&mut row_group, first, rows, options)?;
        row_group.close()?;
        first += rows;
    }
    writer.close()?;
    Ok(())
}

fn mismatch(column: usize, entry: usize, what: &str) -> ParquetError {
    ParquetError::General(format!("column {column}: entry {entry} reads back with a wrong {what}"))
}

/// Reads one column chunk, `batch` records a call (a record of the repeated
/// column is its row's two entries), checking every entry.
fn read_column<C: Column>(
    row_group: &dyn parquet::file::reader::RowGroupReader,
    index: usize,
    first_row: usize,
    rows: usize,
    options: &Options,
) -> Result<()>
where
    <C::T as DataType>::T: PartialEq,
{
    let mut reader = get_typed_column_reader::<C::T>(row_group.get_column_reader(index)?);
    // Records a call, as many entries as the C++ tool reads a call (whole
    // rows of the repeated column).
    let batch = options.batch.map_or(rows, |b| b.div_ceil(C::ENTRIES_PER_ROW));
    let mut entry = first_row * C::ENTRIES_PER_ROW;
    let end = entry + rows * C::ENTRIES_PER_ROW;
    let mut values = Vec::with_capacity(batch);
    let mut definition = Vec::with_capacity(batch);
    let mut repetition = Vec::with_capacity(batch);
    loop {
        values.clear();
        definition.clear();
        repetition.clear();
        let (_, value_count, level_count) = reader.read_records(
            batch,
            C::DEFINED.then_some(&mut definition),
            C::REPEATED.then_some(&mut repetition),
            &mut values,
        )?;
        let levels = if C::DEFINED { level_count } else { value_count };
        if levels == 0 {
            break;
        }
        let mut value = 0;
        for j in 0..levels {
            let (expected, level) = C::entry(entry);
            if C::DEFINED && definition[j] != expected.is_some() as i16 {
                return Err(mismatch(index, entry, "definition level"));
            }
            if C::REPEATED && repetition[j] != level {
                return Err(mismatch(index, entry, "repetition level"));
            }
            if let Some(expected) = expected {
                if value >= value_count || values[value] != expected {
                    return Err(mismatch(index, entry, "value"));
                }
                value += 1;
            }
            entry += 1;
        }
    }
    if entry != end {
        return Err(mismatch(index, entry, "count of entries"));
    }
    Ok(())
}

fn read(path: &str, options: &Options) -> Result<()> {
    let reader = SerializedFileReader::new(File::open(path)?)?;
    let rows = reader.metadata().file_metadata().num_rows() as usize;
    if rows != options.rows {
        return Err(ParquetError::General(format!("{path} holds {rows} rows, not {}", options.rows)));
    }
    let mut first = 0;
    for g in 0..reader.num_row_groups() {
        let row_group = reader.get_row_group(g)?;
        let rows = row_group.metadata().num_rows() as usize;
        let group = row_group.as_ref();
        read_column::<Booleans>(group, 0, first, rows, options)?;
        read_column::<Int32s>(group, 1, first, rows, options)?;
        read_column::<Int64s>(group, 2, first, rows, options)?;
        read_column::<Int96s>(group, 3, first, rows, options)?;
        read_column::<Floats>(group, 4, first, rows, options)?;
        read_column::<Doubles>(group, 5, first, rows, options)?;
        read_column::<Strings>(group, 6, first, rows, options)?;
        read_column::<Fixed>(group, 7, first, rows, options)?;
        first += rows;
    }
    Ok(())
}

/// Kept out of line so that callgrind's --toggle-collect can count the
/// measured phase alone, as for the C++ tool.
#[inline(never)]
fn measured_phase(phase: &str, path: &str, options: &Options) -> Result<()> {
    match phase {
        "write" => write(path, options),
        "read" => read(path, options),
        _ => Err(ParquetError::General(format!("the phase is write or read, not {phase}"))),
    }
}

fn peak_resident_bytes() -> u64 {
    std::fs::read_to_string("/proc/self/status")
        .ok()
        .and_then(|status| {
            status
                .lines()
                .find(|line| line.starts_with("VmHWM:"))
                .and_then(|line| line.split_whitespace().nth(1)?.parse::<u64>().ok())
        })
        .map_or(0, |kib| kib * 1024)
}

const USAGE: &str = "usage: throughput-rust-parquet write|read --rows N --batch 1|1024|group \
                     --encoding dictionary|plain FILE";

fn parse(args: &[String]) -> std::result::Result<(String, String, Options), String> {
    let mut options = Options { rows: 0, batch: Some(0), dictionary: true };
    let mut positional = Vec::new();
    let mut encoding = None;
    let mut it = args.iter();
    while let Some(arg) = it.next() {
        let mut value = || it.next().cloned().ok_or(format!("{arg} takes a value"));
        match arg.as_str() {
            "--rows" => options.rows = value()?.parse().map_err(|_| "--rows takes a number")?,
            "--batch" => {
                let text = value()?;
                options.batch = if text == "group" {
                    None
                } else {
                    Some(text.parse().map_err(|_| "--batch takes a number or group")?)
                }
            }
            "--encoding" => encoding = Some(value()?),
            _ => positional.push(arg.clone()),
        }
    }
    match encoding.as_deref() {
        Some("dictionary") => options.dictionary = true,
        Some("plain") => options.dictionary = false,
        _ => return Err("--encoding takes dictionary or plain".into()),
    }
    if positional.len() != 2 || options.rows == 0 || options.batch == Some(0) {
        return Err("a phase, --rows, --batch and a FILE are needed".into());
    }
    Ok((positional[0].clone(), positional[1].clone(), options))
}

fn main() {
    let args: Vec<String> = std::env::args().skip(1).collect();
    let (phase, path, options) = match parse(&args) {
        Ok(parsed) => parsed,
        Err(message) => {
            eprintln!("throughput-rust-parquet: {message} ({USAGE})");
            std::process::exit(2);
        }
    };
    let start = Instant::now();
    let outcome = measured_phase(&phase, &path, &options);
    let seconds = start.elapsed().as_secs_f64();
    if let Err(error) = outcome {
        eprintln!("throughput-rust-parquet: {}", error.to_string().replace('\n', " "));
        std::process::exit(1);
    }
    let file_bytes = std::fs::metadata(&path).map_or(-1, |m| m.len() as i64);
    println!(
        "{{\"seconds\": {seconds}, \"values\": {}, \"peak_rss_bytes\": {}, \"file_bytes\": {file_bytes}}}",
        9 * options.rows,
        peak_resident_bytes()
    );
}
