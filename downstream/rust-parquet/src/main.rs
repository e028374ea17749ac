//! Reads each Parquet file named on the command line with the crate's own
//! record reader and prints one JSON line per file: {"file", "columns":
//! {name: [values]}} or {"file", "error"}. Times and timestamps carry their
//! unit ({"$ms"}, {"$us"}), bytes are hex, decimals their unscaled bytes and
//! scale, 64-bit integers text, so that JSON loses nothing.

use std::collections::BTreeMap;
use std::fmt::Write;
use std::fs::File;

use parquet::file::reader::{FileReader, SerializedFileReader};
use parquet::record::Field;

fn quote(text: &str) -> String {
    let mut out = String::from("\"");
    for c in text.chars() {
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

fn hex(bytes: &[u8]) -> String {
    let mut out = String::from("{\"$hex\":\"");
    for b in bytes {
        write!(out, "{b:02x}").unwrap();
    }
    out.push_str("\"}");
    out
}

fn float(value: f64) -> String {
    if value.is_finite() {
        // Debug prints the shortest text that reads back as the same f64.
        format!("{value:?}")
    } else if value.is_nan() {
        "{\"$float\":\"nan\"}".into()
    } else if value > 0.0 {
        "{\"$float\":\"inf\"}".into()
    } else {
        "{\"$float\":\"-inf\"}".into()
    }
}

fn json(field: &Field) -> String {
    match field {
        Field::Null => "null".into(),
        Field::Bool(v) => v.to_string(),
        Field::Byte(v) => v.to_string(),
        Field::Short(v) => v.to_string(),
        Field::Int(v) => v.to_string(),
        Field::Long(v) => format!("{{\"$int\":\"{v}\"}}"),
        Field::UByte(v) => v.to_string(),
        Field::UShort(v) => v.to_string(),
        Field::UInt(v) => v.to_string(),
        Field::ULong(v) => format!("{{\"$int\":\"{v}\"}}"),
        Field::Float16(v) => float(f64::from(v.to_f32())),
        Field::Float(v) => float(f64::from(*v)),
        Field::Double(v) => float(*v),
        Field::Decimal(d) => {
            let mut out = String::from("{\"$decimal_be\":\"");
            for b in d.data() {
                write!(out, "{b:02x}").unwrap();
            }
            write!(out, "\",\"scale\":{}}}", d.scale()).unwrap();
            out
        }
        Field::Str(s) => quote(s),
        Field::Bytes(b) => hex(b.data()),
        Field::Date(v) => v.to_string(),
        Field::TimeMillis(v) => format!("{{\"$ms\":{v}}}"),
        Field::TimeMicros(v) => format!("{{\"$us\":{v}}}"),
        Field::TimestampMillis(v) => format!("{{\"$ms\":{v}}}"),
        Field::TimestampMicros(v) => format!("{{\"$us\":{v}}}"),
        Field::Group(row) => {
            let parts: Vec<String> = row
                .get_column_iter()
                .map(|(name, value)| format!("{}:{}", quote(name), json(value)))
                .collect();
            format!("{{{}}}", parts.join(","))
        }
        Field::ListInternal(list) => {
            let parts: Vec<String> = list.elements().iter().map(json).collect();
            format!("[{}]", parts.join(","))
        }
        Field::MapInternal(map) => {
            let parts: Vec<String> = map
                .entries()
                .iter()
                .map(|(k, v)| format!("[{},{}]", json(k), json(v)))
                .collect();
            format!("[{}]", parts.join(","))
        }
    }
}

fn read(path: &str) -> Result<String, String> {
    let file = File::open(path).map_err(|e| e.to_string())?;
    let reader = SerializedFileReader::new(file).map_err(|e| e.to_string())?;
    let mut columns: BTreeMap<String, Vec<String>> = BTreeMap::new();
    for row in reader.get_row_iter(None).map_err(|e| e.to_string())? {
        let row = row.map_err(|e| e.to_string())?;
        for (name, value) in row.get_column_iter() {
            columns.entry(name.clone()).or_default().push(json(value));
        }
    }
    let parts: Vec<String> = columns
        .iter()
        .map(|(name, values)| format!("{}:[{}]", quote(name), values.join(",")))
        .collect();
    Ok(format!("{{{}}}", parts.join(",")))
}

fn main() {
    for path in std::env::args().skip(1) {
        // A panic inside the crate is the crate's refusal of that file.
        let outcome = std::panic::catch_unwind(|| read(&path))
            .unwrap_or_else(|_| Err("the reader panicked".into()));
        match outcome {
            Ok(columns) => println!("{{\"file\":{},\"columns\":{}}}", quote(&path), columns),
            Err(error) => println!(
                "{{\"file\":{},\"error\":{}}}",
                quote(&path),
                quote(error.lines().next().unwrap_or(""))
            ),
        }
    }
}
