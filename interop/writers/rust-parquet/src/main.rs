//! Writes the example file's eight columns with the Rust `parquet` crate's
//! low-level API (a schema from `parse_message_type`, `SerializedFileWriter`
//! and the typed column writers), once for each codec, encoding and page
//! setting in `cases()`, and a manifest.json describing them.
//!
//!     rust-parquet-writer OUTDIR

use std::fmt::Write as _;
use std::fs::File;
use std::ops::Range;
use std::path::Path;
use std::sync::Arc;

use parquet::basic::{BrotliLevel, Compression, Encoding, GzipLevel, ZstdLevel};
use parquet::data_type::{
    BoolType, ByteArray, ByteArrayType, DataType, DoubleType, FixedLenByteArray,
    FixedLenByteArrayType, FloatType, Int32Type, Int64Type, Int96, Int96Type,
};
use parquet::errors::{ParquetError, Result};
use parquet::file::properties::{
    EnabledStatistics, WriterProperties, WriterPropertiesBuilder, WriterVersion, DEFAULT_CREATED_BY,
};
use parquet::file::writer::{SerializedFileWriter, SerializedRowGroupWriter};
use parquet::schema::parser::parse_message_type;

const ROWS: usize = 500;

// The crate writes INT96 and a bare repeated column, so every column is as
// the example has it.
const SCHEMA: &str = "
message example {
    required boolean boolean_field;
    required int32 int32_field (TIME_MILLIS);
    repeated int64 int64_field;
    required int96 int96_field;
    required float float_field;
    required double double_field;
    optional binary ba_field;
    required fixed_len_byte_array(10) flba_field;
}";

/// One file to write: its properties, how many row groups, and what the
/// manifest says about it.
struct Case {
    file: String,
    codec: &'static str,
    encoding: String,
    page_version: &'static str,
    /// Settings other than codec and page version, as JSON members.
    settings: Vec<(&'static str, String)>,
    props: WriterProperties,
    row_groups: usize,
}

/// The codecs the crate offers, with the Parquet names the manifest uses.
fn codecs() -> Vec<(&'static str, Compression)> {
    vec![
        ("UNCOMPRESSED", Compression::UNCOMPRESSED),
        ("SNAPPY", Compression::SNAPPY),
        ("GZIP", Compression::GZIP(GzipLevel::default())),
        ("BROTLI", Compression::BROTLI(BrotliLevel::default())),
        // The deprecated LZ4 codec, which this crate writes with the Hadoop
        // framing.
        ("LZ4", Compression::LZ4),
        ("LZ4_RAW", Compression::LZ4_RAW),
        ("ZSTD", Compression::ZSTD(ZstdLevel::default())),
    ]
}

/// Each encoding other than PLAIN and dictionary that the crate lets one ask
/// for, and the columns whose physical type it accepts. (INT96 takes none of
/// them, and BYTE_STREAM_SPLIT is refused for BYTE_ARRAY.) ALP, the newest,
/// is written too, so that the corpus shows whether the library reads it.
const ENCODINGS: &[(Encoding, &[&str])] = &[
    (
        Encoding::DELTA_BINARY_PACKED,
        &["int32_field", "int64_field"],
    ),
    (Encoding::DELTA_LENGTH_BYTE_ARRAY, &["ba_field"]),
    (Encoding::DELTA_BYTE_ARRAY, &["ba_field", "flba_field"]),
    (
        Encoding::BYTE_STREAM_SPLIT,
        &[
            "int32_field",
            "int64_field",
            "float_field",
            "double_field",
            "flba_field",
        ],
    ),
    (Encoding::RLE, &["boolean_field"]),
    (Encoding::ALP, &["float_field", "double_field"]),
];

fn versions() -> [(&'static str, WriterVersion); 2] {
    // PARQUET_2_0 is what makes the crate write data pages v2.
    [
        ("1", WriterVersion::PARQUET_1_0),
        ("2", WriterVersion::PARQUET_2_0),
    ]
}

fn json_string(s: &str) -> String {
    let mut out = String::from("\"");
    for c in s.chars() {
        match c {
            '"' => out.push_str("\\\""),
            '\\' => out.push_str("\\\\"),
            c if (c as u32) < 0x20 => write!(out, "\\u{:04x}", c as u32).unwrap(),
            c => out.push(c),
        }
    }
    out.push('"');
    out
}

fn case(
    codec: &'static str,
    encoding: &str,
    page_version: &'static str,
    suffix: &str,
    settings: Vec<(&'static str, String)>,
    props: WriterPropertiesBuilder,
    row_groups: usize,
) -> Case {
    let file = format!("{codec}.{encoding}.v{page_version}{suffix}.parquet").to_lowercase();
    Case {
        file,
        codec,
        encoding: encoding.to_string(),
        page_version,
        settings,
        props: props.build(),
        row_groups,
    }
}

fn cases() -> Vec<Case> {
    let base = |compression: Compression, version: WriterVersion| {
        WriterProperties::builder()
            .set_compression(compression)
            .set_writer_version(version)
    };
    let snappy = Compression::SNAPPY;
    let mut cases = Vec::new();

    // Every codec with the crate's own encodings (dictionary, falling back
    // to PLAIN in v1 and to the delta encodings or RLE in v2).
    for (version_name, version) in versions() {
        for (codec_name, codec) in codecs() {
            cases.push(case(
                codec_name,
                "default",
                version_name,
                "",
                vec![],
                base(codec, version),
                1,
            ));
        }
    }

    for (v, version) in versions() {
        cases.push(case(
            "SNAPPY",
            "plain",
            v,
            "",
            vec![
                ("dictionary_enabled", "false".into()),
                ("encoding", json_string("PLAIN")),
            ],
            base(snappy, version)
                .set_dictionary_enabled(false)
                .set_encoding(Encoding::PLAIN),
            1,
        ));
        // Dictionary pages for every column but the boolean one, which has
        // no dictionary encoding and takes the fallback, PLAIN.
        cases.push(case(
            "SNAPPY",
            "dictionary",
            v,
            "",
            vec![
                ("dictionary_enabled", "true".into()),
                ("encoding", json_string("PLAIN")),
            ],
            base(snappy, version)
                .set_dictionary_enabled(true)
                .set_encoding(Encoding::PLAIN),
            1,
        ));
        // A dictionary page limit of 256 bytes, which a few dozen values
        // fill: each chunk then holds a dictionary page, one page of
        // dictionary indices and PLAIN pages after it.
        cases.push(case(
            "SNAPPY",
            "dictionary",
            v,
            ".dictionary-fallback",
            vec![
                ("dictionary_enabled", "true".into()),
                ("encoding", json_string("PLAIN")),
                ("dictionary_page_size_limit", "256".into()),
            ],
            base(snappy, version)
                .set_dictionary_enabled(true)
                .set_encoding(Encoding::PLAIN)
                .set_dictionary_page_size_limit(256),
            1,
        ));
        // The encoding on the columns that take it, PLAIN on the others, and
        // no dictionary, which would otherwise come first.
        for &(encoding, columns) in ENCODINGS {
            let mut props = base(snappy, version)
                .set_dictionary_enabled(false)
                .set_encoding(Encoding::PLAIN);
            let mut per_column = Vec::new();
            for &column in columns {
                props = props.set_column_encoding(column.into(), encoding);
                per_column.push(format!(
                    "{}: {}",
                    json_string(column),
                    json_string(&encoding.to_string())
                ));
            }
            cases.push(case(
                "SNAPPY",
                &encoding.to_string(),
                v,
                "",
                vec![
                    ("dictionary_enabled", "false".into()),
                    ("encoding", json_string("PLAIN")),
                    ("column_encoding", format!("{{{}}}", per_column.join(", "))),
                ],
                props,
                1,
            ));
        }
        // Pages of 20 rows: the row count limit is checked between batches,
        // so the batch size has to come down with it.
        cases.push(case(
            "SNAPPY",
            "default",
            v,
            ".small-pages",
            vec![
                ("data_page_row_count_limit", "20".into()),
                ("write_batch_size", "20".into()),
            ],
            base(snappy, version)
                .set_data_page_row_count_limit(20)
                .set_write_batch_size(20),
            1,
        ));
    }

    // Pages cut at 512 bytes of PLAIN values, so each column has pages of
    // its own row count, whose boundaries fall at different rows from one
    // column to the next.
    cases.push(case(
        "SNAPPY",
        "plain",
        "1",
        ".small-page-bytes",
        vec![
            ("dictionary_enabled", "false".into()),
            ("encoding", json_string("PLAIN")),
            ("data_page_size_limit", "512".into()),
        ],
        base(snappy, WriterVersion::PARQUET_1_0)
            .set_dictionary_enabled(false)
            .set_encoding(Encoding::PLAIN)
            .set_data_page_size_limit(512),
        1,
    ));
    // The low-level writer leaves row groups to its caller
    // (max_row_group_row_count only steers the arrow writer), so these are
    // five next_row_group calls of 100 rows each.
    cases.push(case(
        "SNAPPY",
        "default",
        "1",
        ".row-groups",
        vec![("row_group_rows", "100".into())],
        base(snappy, WriterVersion::PARQUET_1_0),
        5,
    ));
    // Without statistics the crate writes no column index either.
    cases.push(case(
        "SNAPPY",
        "default",
        "1",
        ".no-statistics",
        vec![("statistics_enabled", json_string("None"))],
        base(snappy, WriterVersion::PARQUET_1_0).set_statistics_enabled(EnabledStatistics::None),
        1,
    ));
    cases.push(case(
        "SNAPPY",
        "default",
        "1",
        ".bloom-filter",
        vec![("bloom_filter_enabled", "true".into())],
        base(snappy, WriterVersion::PARQUET_1_0).set_bloom_filter_enabled(true),
        1,
    ));
    cases
}

/// Writes one column of the row group, checking that the writer took every
/// value it was given.
fn write_column<T: DataType>(
    row_group: &mut SerializedRowGroupWriter<'_, File>,
    values: &[T::T],
    def_levels: Option<&[i16]>,
    rep_levels: Option<&[i16]>,
) -> Result<()> {
    let mut column = row_group
        .next_column()?
        .ok_or_else(|| ParquetError::General("the schema has fewer columns than written".into()))?;
    let written = column
        .typed::<T>()
        .write_batch(values, def_levels, rep_levels)?;
    if written != values.len() {
        return Err(ParquetError::General(format!(
            "the writer took {written} of {} values",
            values.len()
        )));
    }
    column.close()
}

/// Writes rows `rows` of the example as one row group.
fn write_rows(
    row_group: &mut SerializedRowGroupWriter<'_, File>,
    rows: Range<usize>,
) -> Result<()> {
    let n = rows.len();
    let booleans: Vec<bool> = rows.clone().map(|i| i % 2 == 0).collect();
    write_column::<BoolType>(row_group, &booleans, None, None)?;

    let int32s: Vec<i32> = rows.clone().map(|i| i as i32).collect();
    write_column::<Int32Type>(row_group, &int32s, None, None)?;

    // Two values a row: the first of each row starts a record (repetition
    // level 0), the second continues it.
    let int64s: Vec<i64> = rows
        .clone()
        .flat_map(|i| [(2 * i) as i64, (2 * i + 1) as i64])
        .map(|v| v * 1_000_000_000_000)
        .collect();
    let present = vec![1i16; 2 * n];
    let repetition: Vec<i16> = (0..2 * n).map(|k| (k % 2) as i16).collect();
    write_column::<Int64Type>(row_group, &int64s, Some(&present), Some(&repetition))?;

    let int96s: Vec<Int96> = rows
        .clone()
        .map(|i| {
            let mut v = Int96::new();
            v.set_data(i as u32, i as u32 + 1, i as u32 + 2);
            v
        })
        .collect();
    write_column::<Int96Type>(row_group, &int96s, None, None)?;

    let floats: Vec<f32> = rows.clone().map(|i| i as f32 * 1.1f32).collect();
    write_column::<FloatType>(row_group, &floats, None, None)?;

    let doubles: Vec<f64> = rows.clone().map(|i| i as f64 * 1.1111111).collect();
    write_column::<DoubleType>(row_group, &doubles, None, None)?;

    // Values only for the even rows; the definition levels mark the nulls.
    let strings: Vec<ByteArray> = rows
        .clone()
        .filter(|i| i % 2 == 0)
        .map(|i| ByteArray::from(format!("parquet{i:03}").into_bytes()))
        .collect();
    let defined: Vec<i16> = rows.clone().map(|i| (i % 2 == 0) as i16).collect();
    write_column::<ByteArrayType>(row_group, &strings, Some(&defined), None)?;

    let fixed: Vec<FixedLenByteArray> = rows
        .map(|i| FixedLenByteArray::from(vec![(i % 256) as u8; 10]))
        .collect();
    write_column::<FixedLenByteArrayType>(row_group, &fixed, None, None)
}

fn write_file(path: &Path, case: &Case) -> Result<()> {
    let schema = Arc::new(parse_message_type(SCHEMA)?);
    let file = File::create(path)?;
    let mut writer = SerializedFileWriter::new(file, schema, Arc::new(case.props.clone()))?;
    let per_group = ROWS / case.row_groups;
    for g in 0..case.row_groups {
        let mut row_group = writer.next_row_group()?;
        write_rows(&mut row_group, g * per_group..(g + 1) * per_group)?;
        row_group.close()?;
    }
    writer.close()?;
    Ok(())
}

fn manifest(cases: &[Case]) -> String {
    let version = DEFAULT_CREATED_BY.trim_start_matches("parquet-rs version ");
    let mut out = String::new();
    out.push_str("{\n");
    writeln!(out, "  \"writer\": \"rust-parquet\",").unwrap();
    writeln!(out, "  \"writer_version\": {},", json_string(version)).unwrap();
    writeln!(
        out,
        "  \"api\": {},",
        json_string(
            "parquet crate without arrow: parse_message_type schema, SerializedFileWriter, \
             next_row_group/next_column, typed ColumnWriterImpl::write_batch with definition \
             and repetition levels, WriterProperties::builder()"
        )
    )
    .unwrap();
    out.push_str("  \"reproducible\": true,\n  \"files\": [\n");
    let entries: Vec<String> = cases
        .iter()
        .map(|case| {
            let settings: Vec<String> = case
                .settings
                .iter()
                .map(|(key, value)| format!("{}: {value}", json_string(key)))
                .collect();
            // Every column is as the example has it: nothing to say about
            // any, none missing, no stand-ins.
            let members = [
                ("file", json_string(&case.file)),
                ("codec", json_string(case.codec)),
                ("encoding", json_string(&case.encoding)),
                ("page_version", json_string(case.page_version)),
                ("settings", format!("{{{}}}", settings.join(", "))),
                ("columns", "{}".into()),
                ("missing", "[]".into()),
                ("stand_ins", "{}".into()),
            ];
            let members: Vec<String> = members
                .iter()
                .map(|(key, value)| format!("      {}: {value}", json_string(key)))
                .collect();
            format!("    {{\n{}\n    }}", members.join(",\n"))
        })
        .collect();
    out.push_str(&entries.join(",\n"));
    out.push('\n');
    out.push_str("  ]\n}\n");
    out
}

fn run(outdir: &Path) -> std::result::Result<(), String> {
    if !outdir.is_dir() {
        return Err(format!("{} is not a folder", outdir.display()));
    }
    let cases = cases();
    for case in &cases {
        write_file(&outdir.join(&case.file), case).map_err(|e| format!("{}: {e}", case.file))?;
    }
    std::fs::write(outdir.join("manifest.json"), manifest(&cases))
        .map_err(|e| format!("manifest.json: {e}"))
}

fn main() {
    // A panic inside the crate is reported on one line like any other error.
    std::panic::set_hook(Box::new(|info| {
        let message = info
            .payload()
            .downcast_ref::<&str>()
            .map(|s| s.to_string())
            .or_else(|| info.payload().downcast_ref::<String>().cloned())
            .unwrap_or_else(|| "panic".into());
        eprintln!("rust-parquet-writer: {}", message.replace('\n', " "));
    }));
    let args: Vec<String> = std::env::args().collect();
    if args.len() != 2 {
        eprintln!("usage: rust-parquet-writer OUTDIR");
        std::process::exit(2);
    }
    if let Err(message) = run(Path::new(&args[1])) {
        eprintln!("rust-parquet-writer: {message}");
        std::process::exit(1);
    }
}
