// Writes the example file's eight columns with arrow-go's Parquet package,
// through both of its writers: pqarrow (an Arrow record handed to
// pqarrow.FileWriter) and the low-level file writer (file.NewParquetWriter,
// one typed column chunk writer per column, with explicit levels). Each file
// has statistics and a page index; some have bloom filters, version 2 data
// pages and small pages. A manifest.json describes every file.
//
//	arrow-go-writer OUTDIR
package main

import (
	"bytes"
	"encoding/json"
	"fmt"
	"os"
	"path/filepath"
	"runtime/debug"

	"github.com/apache/arrow-go/v18/arrow"
	"github.com/apache/arrow-go/v18/arrow/array"
	"github.com/apache/arrow-go/v18/arrow/memory"
	"github.com/apache/arrow-go/v18/parquet"
	"github.com/apache/arrow-go/v18/parquet/compress"
	"github.com/apache/arrow-go/v18/parquet/file"
	"github.com/apache/arrow-go/v18/parquet/pqarrow"
	"github.com/apache/arrow-go/v18/parquet/schema"
)

const (
	numRows = 500
	module  = "github.com/apache/arrow-go/v18"
	// Rows handed to the writer at a time: the writer ends a page only
	// between batches, so with small pages every page holds 20 rows.
	batchRows = 20
)

var codecNames = map[compress.Compression]string{
	compress.Codecs.Uncompressed: "UNCOMPRESSED",
	compress.Codecs.Snappy:       "SNAPPY",
	compress.Codecs.Gzip:         "GZIP",
	compress.Codecs.Brotli:       "BROTLI",
	compress.Codecs.Zstd:         "ZSTD",
	compress.Codecs.Lz4Raw:       "LZ4_RAW",
}

// One file to write.
type outputFile struct {
	api         string // "pqarrow" or "file"
	codec       compress.Compression
	encoding    string // the file-name form; "default" for the writer's choice
	enc         parquet.Encoding
	columns     []string // the columns the encoding is asked for
	pageVersion parquet.DataPageVersion
	smallPages  bool
	bloom       bool
	groupRows   int64
}

func (f outputFile) fileName() string {
	name := fmt.Sprintf("%s.%s.v%d", lower(codecNames[f.codec]), f.encoding, f.version())
	if f.api == "pqarrow" {
		name += ".pqarrow"
	}
	if f.smallPages {
		name += ".small-pages"
	}
	if f.bloom {
		name += ".bloom-filter"
	}
	if f.groupRows > 0 {
		name += ".row-groups"
	}
	return name + ".parquet"
}

func (f outputFile) version() int {
	if f.pageVersion == parquet.DataPageV2 {
		return 2
	}
	return 1
}

func lower(s string) string { return string(bytes.ToLower([]byte(s))) }

var files = []outputFile{
	{api: "pqarrow", codec: compress.Codecs.Snappy, encoding: "default", pageVersion: parquet.DataPageV1},
	{api: "pqarrow", codec: compress.Codecs.Zstd, encoding: "default", pageVersion: parquet.DataPageV2,
		smallPages: true, bloom: true},
	{api: "pqarrow", codec: compress.Codecs.Gzip, encoding: "default", pageVersion: parquet.DataPageV1,
		groupRows: 100},
	{api: "file", codec: compress.Codecs.Uncompressed, encoding: "plain", enc: parquet.Encodings.Plain,
		columns: allColumns, pageVersion: parquet.DataPageV1},
	{api: "file", codec: compress.Codecs.Snappy, encoding: "rle_dictionary", pageVersion: parquet.DataPageV2,
		smallPages: true, bloom: true},
	{api: "file", codec: compress.Codecs.Lz4Raw, encoding: "delta_binary_packed",
		enc: parquet.Encodings.DeltaBinaryPacked, columns: []string{"int32_field", "int64_field"},
		pageVersion: parquet.DataPageV2, smallPages: true},
	{api: "file", codec: compress.Codecs.Brotli, encoding: "delta_byte_array",
		// arrow-go has no DELTA_BYTE_ARRAY encoder for FIXED_LEN_BYTE_ARRAY.
		enc: parquet.Encodings.DeltaByteArray, columns: []string{"ba_field"},
		pageVersion: parquet.DataPageV2},
	{api: "file", codec: compress.Codecs.Zstd, encoding: "delta_length_byte_array",
		enc: parquet.Encodings.DeltaLengthByteArray, columns: []string{"ba_field"},
		pageVersion: parquet.DataPageV1},
	{api: "file", codec: compress.Codecs.Gzip, encoding: "byte_stream_split",
		enc:         parquet.Encodings.ByteStreamSplit,
		columns:     []string{"int32_field", "int64_field", "float_field", "double_field", "flba_field"},
		pageVersion: parquet.DataPageV2, bloom: true},
	{api: "file", codec: compress.Codecs.Snappy, encoding: "rle", enc: parquet.Encodings.RLE,
		columns: []string{"boolean_field"}, pageVersion: parquet.DataPageV1, groupRows: 100},
}

var allColumns = []string{
	"boolean_field", "int32_field", "int64_field", "int96_field",
	"float_field", "double_field", "ba_field", "flba_field",
}

func properties(f outputFile) *parquet.WriterProperties {
	options := []parquet.WriterProperty{
		parquet.WithCompression(f.codec),
		parquet.WithDataPageVersion(f.pageVersion),
		parquet.WithStats(true),
		parquet.WithPageIndexEnabled(true),
		parquet.WithBatchSize(batchRows),
	}
	if f.smallPages {
		options = append(options, parquet.WithDataPageSize(1))
	}
	if f.bloom {
		// Sized for the file's values: the default, a million distinct
		// values, makes a filter of a megabyte per column.
		options = append(options, parquet.WithBloomFilterEnabled(true),
			parquet.WithBloomFilterNDV(numRows), parquet.WithBloomFilterFPP(0.01))
	}
	if f.groupRows > 0 {
		options = append(options, parquet.WithMaxRowGroupLength(f.groupRows))
	}
	if f.columns != nil {
		// An encoding asked for is used only where no dictionary is.
		for _, column := range f.columns {
			path := column
			if column == "int64_field" && f.api == "pqarrow" {
				path = "int64_field.list.element"
			}
			options = append(options, parquet.WithDictionaryFor(path, false),
				parquet.WithEncodingFor(path, f.enc))
		}
	}
	return parquet.NewWriterProperties(options...)
}

func flba(i int) []byte { return bytes.Repeat([]byte{byte(i % 256)}, 10) }

func int96(i int) parquet.Int96 {
	return parquet.NewInt96([3]uint32{uint32(i), uint32(i + 1), uint32(i + 2)})
}

func ba(i int) []byte { return []byte(fmt.Sprintf("parquet%03d", i)) }

// The Arrow record pqarrow writes. An Arrow timestamp cannot hold the
// instants of 4714 BC in nanoseconds, so int96_field goes out as its twelve
// bytes in a fixed_size_binary(12).
func arrowRecord() arrow.Record {
	fields := []arrow.Field{
		{Name: "boolean_field", Type: arrow.FixedWidthTypes.Boolean},
		{Name: "int32_field", Type: arrow.FixedWidthTypes.Time32ms},
		{Name: "int64_field", Type: arrow.ListOfNonNullable(arrow.PrimitiveTypes.Int64)},
		{Name: "int96_field", Type: &arrow.FixedSizeBinaryType{ByteWidth: 12}},
		{Name: "float_field", Type: arrow.PrimitiveTypes.Float32},
		{Name: "double_field", Type: arrow.PrimitiveTypes.Float64},
		{Name: "ba_field", Type: arrow.BinaryTypes.Binary, Nullable: true},
		{Name: "flba_field", Type: &arrow.FixedSizeBinaryType{ByteWidth: 10}},
	}
	b := array.NewRecordBuilder(memory.DefaultAllocator, arrow.NewSchema(fields, nil))
	defer b.Release()
	list := b.Field(2).(*array.ListBuilder)
	elements := list.ValueBuilder().(*array.Int64Builder)
	for i := 0; i < numRows; i++ {
		b.Field(0).(*array.BooleanBuilder).Append(i%2 == 0)
		b.Field(1).(*array.Time32Builder).Append(arrow.Time32(i))
		list.Append(true)
		elements.Append(int64(2*i) * 1_000_000_000_000)
		elements.Append(int64(2*i+1) * 1_000_000_000_000)
		i96 := int96(i)
		b.Field(3).(*array.FixedSizeBinaryBuilder).Append(i96[:])
		b.Field(4).(*array.Float32Builder).Append(float32(i) * 1.1)
		b.Field(5).(*array.Float64Builder).Append(float64(i) * 1.1111111)
		if i%2 == 0 {
			b.Field(6).(*array.BinaryBuilder).Append(ba(i))
		} else {
			b.Field(6).(*array.BinaryBuilder).AppendNull()
		}
		b.Field(7).(*array.FixedSizeBinaryBuilder).Append(flba(i))
	}
	return b.NewRecord()
}

func writePqarrow(out *bytes.Buffer, f outputFile) error {
	record := arrowRecord()
	defer record.Release()
	w, err := pqarrow.NewFileWriter(record.Schema(), out, properties(f),
		pqarrow.NewArrowWriterProperties(pqarrow.WithStoreSchema()))
	if err != nil {
		return err
	}
	// Row groups of groupRows rows (WriteBuffered ends one at the limit),
	// the record handed over batchRows rows at a time.
	for start := int64(0); start < numRows; start += batchRows {
		slice := record.NewSlice(start, min(start+batchRows, numRows))
		err = w.WriteBuffered(slice)
		slice.Release()
		if err != nil {
			return err
		}
	}
	return w.Close()
}

func node(n schema.Node, err error) schema.Node {
	if err != nil {
		panic(err)
	}
	return n
}

// The low-level schema: the table's types and repetitions as they are,
// int64_field a bare repeated column.
func fileSchema() *schema.GroupNode {
	required, optional, repeated := parquet.Repetitions.Required, parquet.Repetitions.Optional, parquet.Repetitions.Repeated
	fields := schema.FieldList{
		schema.NewBooleanNode("boolean_field", required, -1),
		node(schema.NewPrimitiveNodeLogical("int32_field", required,
			schema.NewTimeLogicalType(true, schema.TimeUnitMillis), parquet.Types.Int32, -1, -1)),
		schema.NewInt64Node("int64_field", repeated, -1),
		schema.NewInt96Node("int96_field", required, -1),
		schema.NewFloat32Node("float_field", required, -1),
		schema.NewFloat64Node("double_field", required, -1),
		schema.NewByteArrayNode("ba_field", optional, -1),
		node(schema.NewPrimitiveNode("flba_field", required, parquet.Types.FixedLenByteArray, -1, 10)),
	}
	group, err := schema.NewGroupNode("schema", required, fields, -1)
	if err != nil {
		panic(err)
	}
	return group
}

// writeRows writes rows [start, end) of every column into one row group,
// batchRows rows per WriteBatch call.
func writeRows(rg file.SerialRowGroupWriter, start, end int) error {
	for column := 0; column < 8; column++ {
		cw, err := rg.NextColumn()
		if err != nil {
			return err
		}
		for lo := start; lo < end; lo += batchRows {
			hi := min(lo+batchRows, end)
			if err := writeBatch(cw, column, lo, hi); err != nil {
				return err
			}
		}
		if err := cw.Close(); err != nil {
			return err
		}
	}
	return nil
}

func writeBatch(cw file.ColumnChunkWriter, column, lo, hi int) error {
	var err error
	switch w := cw.(type) {
	case *file.BooleanColumnChunkWriter:
		values := []bool{}
		for i := lo; i < hi; i++ {
			values = append(values, i%2 == 0)
		}
		_, err = w.WriteBatch(values, nil, nil)
	case *file.Int32ColumnChunkWriter:
		values := []int32{}
		for i := lo; i < hi; i++ {
			values = append(values, int32(i))
		}
		_, err = w.WriteBatch(values, nil, nil)
	case *file.Int64ColumnChunkWriter:
		values, def, rep := []int64{}, []int16{}, []int16{}
		for i := lo; i < hi; i++ {
			values = append(values, int64(2*i)*1_000_000_000_000, int64(2*i+1)*1_000_000_000_000)
			def, rep = append(def, 1, 1), append(rep, 0, 1)
		}
		_, err = w.WriteBatch(values, def, rep)
	case *file.Int96ColumnChunkWriter:
		values := []parquet.Int96{}
		for i := lo; i < hi; i++ {
			values = append(values, int96(i))
		}
		_, err = w.WriteBatch(values, nil, nil)
	case *file.Float32ColumnChunkWriter:
		values := []float32{}
		for i := lo; i < hi; i++ {
			values = append(values, float32(i)*1.1)
		}
		_, err = w.WriteBatch(values, nil, nil)
	case *file.Float64ColumnChunkWriter:
		values := []float64{}
		for i := lo; i < hi; i++ {
			values = append(values, float64(i)*1.1111111)
		}
		_, err = w.WriteBatch(values, nil, nil)
	case *file.ByteArrayColumnChunkWriter:
		values, def := []parquet.ByteArray{}, []int16{}
		for i := lo; i < hi; i++ {
			if i%2 == 0 {
				values = append(values, ba(i))
				def = append(def, 1)
			} else {
				def = append(def, 0)
			}
		}
		_, err = w.WriteBatch(values, def, nil)
	case *file.FixedLenByteArrayColumnChunkWriter:
		values := []parquet.FixedLenByteArray{}
		for i := lo; i < hi; i++ {
			values = append(values, flba(i))
		}
		_, err = w.WriteBatch(values, nil, nil)
	default:
		err = fmt.Errorf("column %d: no writer for %T", column, cw)
	}
	return err
}

func writeLowLevel(out *bytes.Buffer, f outputFile) error {
	w, err := file.NewParquetWriterWithError(out, fileSchema(), file.WithWriterProps(properties(f)))
	if err != nil {
		return err
	}
	groupRows := int(f.groupRows)
	if groupRows == 0 {
		groupRows = numRows
	}
	for start := 0; start < numRows; start += groupRows {
		rg, err := w.AppendRowGroupChecked()
		if err != nil {
			return err
		}
		if err := writeRows(rg, start, min(start+groupRows, numRows)); err != nil {
			return err
		}
		if err := rg.Close(); err != nil {
			return err
		}
	}
	return w.Close()
}

func writeFile(path string, f outputFile) error {
	var out bytes.Buffer
	var err error
	if f.api == "pqarrow" {
		err = writePqarrow(&out, f)
	} else {
		err = writeLowLevel(&out, f)
	}
	if err != nil {
		return err
	}
	return os.WriteFile(path, out.Bytes(), 0o644)
}

type manifestFile struct {
	File        string            `json:"file"`
	Codec       string            `json:"codec"`
	Encoding    string            `json:"encoding"`
	PageVersion string            `json:"page_version"`
	Settings    map[string]any    `json:"settings"`
	Columns     map[string]string `json:"columns"`
	Missing     []string          `json:"missing"`
	StandIns    map[string]string `json:"stand_ins"`
}

type manifest struct {
	Writer        string         `json:"writer"`
	WriterVersion string         `json:"writer_version"`
	API           string         `json:"api"`
	Reproducible  bool           `json:"reproducible"`
	Files         []manifestFile `json:"files"`
}

func writerVersion() string {
	if info, ok := debug.ReadBuildInfo(); ok {
		for _, dep := range info.Deps {
			if dep.Path == module {
				return dep.Version[1:]
			}
		}
	}
	return "unknown"
}

func manifestEntry(f outputFile) manifestFile {
	encodingName := "default"
	settings := map[string]any{
		"api":            f.api,
		"statistics":     true,
		"page_index":     true,
		"rows_per_batch": batchRows,
	}
	if f.columns != nil {
		encodingName = f.enc.String()
		settings["encoded_columns"] = f.columns
		settings["dictionary"] = "off for the encoded columns"
	}
	if f.encoding == "rle_dictionary" {
		encodingName = "RLE_DICTIONARY"
	}
	if f.smallPages {
		settings["data_page_size"] = 1
	}
	if f.bloom {
		settings["bloom_filter"] = map[string]any{"ndv": numRows, "fpp": 0.01}
	}
	if f.groupRows > 0 {
		settings["max_row_group_length"] = f.groupRows
	}
	entry := manifestFile{
		File:        f.fileName(),
		Codec:       codecNames[f.codec],
		Encoding:    encodingName,
		PageVersion: fmt.Sprint(f.version()),
		Settings:    settings,
		Missing:     []string{},
	}
	if f.api == "pqarrow" {
		entry.Columns = map[string]string{
			"int64_field": "LIST of a REQUIRED element (three-level list)",
			"int96_field": "FIXED_LEN_BYTE_ARRAY(12) holding the twelve bytes: an Arrow timestamp cannot hold 4714 BC in nanoseconds",
		}
		entry.StandIns = map[string]string{"int96_field": "FIXED_LEN_BYTE_ARRAY"}
	} else {
		entry.Columns = map[string]string{"int64_field": "bare repeated column, no LIST"}
		entry.StandIns = map[string]string{}
	}
	return entry
}

func run(outDir string) error {
	m := manifest{
		Writer:        "arrow-go",
		WriterVersion: writerVersion(),
		API:           "pqarrow.NewFileWriter(...).WriteBuffered of an Arrow record (pqarrow files), or file.NewParquetWriter with a schema.GroupNode and each column's typed ColumnChunkWriter.WriteBatch with explicit levels (the others); parquet.WriterProperties with statistics and page index on",
		Reproducible:  true,
	}
	for _, f := range files {
		if err := writeFile(filepath.Join(outDir, f.fileName()), f); err != nil {
			return fmt.Errorf("%s: %w", f.fileName(), err)
		}
		m.Files = append(m.Files, manifestEntry(f))
	}
	data, err := json.MarshalIndent(m, "", "  ")
	if err != nil {
		return err
	}
	return os.WriteFile(filepath.Join(outDir, "manifest.json"), append(data, '\n'), 0o644)
}

func main() {
	if len(os.Args) != 2 {
		fmt.Fprintln(os.Stderr, "usage: arrow-go-writer OUTDIR")
		os.Exit(2)
	}
	if err := run(os.Args[1]); err != nil {
		fmt.Fprintln(os.Stderr, "arrow-go-writer:", err)
		os.Exit(1)
	}
}
