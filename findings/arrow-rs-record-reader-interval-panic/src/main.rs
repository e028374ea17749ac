//! A FIXED_LEN_BYTE_ARRAY(12) column of the INTERVAL converted type, written
//! with the crate's own writer and read back with its record reader: each
//! value must come back, or the read must end in an error, never a panic.
//! Exit 1: the reader panicked; 0: it did not; 2: could not run.

use std::panic;
use std::sync::Arc;

use parquet::data_type::{FixedLenByteArray, FixedLenByteArrayType};
use parquet::file::properties::DEFAULT_CREATED_BY;
use parquet::file::reader::{FileReader, SerializedFileReader};
use parquet::file::writer::SerializedFileWriter;
use parquet::schema::parser::parse_message_type;

fn write() -> parquet::errors::Result<Vec<u8>> {
    let schema =
        parse_message_type("message m { required fixed_len_byte_array(12) span (INTERVAL); }")?;
    // Little-endian months, days and milliseconds: 1 month, 2 days, 3 ms.
    let span: Vec<u8> = [1u32, 2, 3].iter().flat_map(|v| v.to_le_bytes()).collect();
    let mut file = Vec::new();
    let mut writer = SerializedFileWriter::new(&mut file, Arc::new(schema), Default::default())?;
    let mut group = writer.next_row_group()?;
    let mut column = group.next_column()?.expect("one column");
    column.typed::<FixedLenByteArrayType>().write_batch(
        &[FixedLenByteArray::from(span)],
        None,
        None,
    )?;
    column.close()?;
    group.close()?;
    writer.close()?;
    Ok(file)
}

fn main() {
    let file = match write() {
        Ok(file) => bytes::Bytes::from(file),
        Err(e) => {
            eprintln!("could not write the file: {e}");
            std::process::exit(2);
        }
    };
    println!("{DEFAULT_CREATED_BY}");
    println!("expected: one row holding the interval (1 month, 2 days, 3 ms), or an error");
    // The panic's own message is printed below, not by the default hook.
    panic::set_hook(Box::new(|_| {}));
    let read = panic::catch_unwind(|| -> parquet::errors::Result<Vec<String>> {
        let reader = SerializedFileReader::new(file)?;
        reader
            .get_row_iter(None)?
            .map(|row| row.map(|row| row.to_string()))
            .collect()
    });
    match read {
        Ok(Ok(rows)) => println!("actual: rows {rows:?}"),
        Ok(Err(e)) => println!("actual: the error \"{e}\""),
        Err(panic) => {
            let message = panic
                .downcast_ref::<String>()
                .cloned()
                .or_else(|| panic.downcast_ref::<&str>().map(|s| s.to_string()))
                .unwrap_or_default();
            println!("actual: the reader panicked: {message}");
            std::process::exit(1);
        }
    }
}
