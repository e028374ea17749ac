// Writes the example file's eight columns with parquet-go, once per codec,
// encoding, page version and page/row-group setting, and a manifest.json
// that describes every file.
//
//	parquet-go-writer OUTDIR
//
// The schema is built from parquet.Group nodes and the rows from
// parquet.Value cells with explicit repetition and definition levels, so
// nothing between the program and the column writers guesses a type.
package main

import (
	"bytes"
	"cmp"
	"encoding/json"
	"fmt"
	"os"
	"path/filepath"
	"runtime/debug"
	"slices"

	"github.com/parquet-go/parquet-go"
	"github.com/parquet-go/parquet-go/compress"
	"github.com/parquet-go/parquet-go/deprecated"
	"github.com/parquet-go/parquet-go/encoding"
)

const (
	numRows = 500
	module  = "github.com/parquet-go/parquet-go"
)

// Column names in the order of the table; parquet.Group sorts its fields by
// name, so the file's column order is alphabetical instead.
var columnNames = []string{
	"boolean_field", "int32_field", "int64_field", "int96_field",
	"float_field", "double_field", "ba_field", "flba_field",
}

// An encoding and the columns whose physical type the format lets it
// encode; the other columns keep the writer's default.
type encodingChoice struct {
	name    string // lowercase file-name form
	enc     encoding.Encoding
	columns []string
}

var encodings = []encodingChoice{
	{"default", nil, nil},
	{"plain", &parquet.Plain, columnNames},
	// Not on boolean_field: parquet-go would write it, but dictionaries of
	// booleans are rare and libparquet refuses them.
	{"rle_dictionary", &parquet.RLEDictionary, columnNames[1:]},
	{"delta_binary_packed", &parquet.DeltaBinaryPacked, []string{"int32_field", "int64_field"}},
	{"delta_length_byte_array", &parquet.DeltaLengthByteArray, []string{"ba_field"}},
	{"delta_byte_array", &parquet.DeltaByteArray, []string{"ba_field", "flba_field"}},
	{"byte_stream_split", &parquet.ByteStreamSplit,
		[]string{"int32_field", "int64_field", "float_field", "double_field", "flba_field"}},
	{"rle", &parquet.RLE, []string{"boolean_field"}},
}

type codecChoice struct {
	name  string // the Parquet name
	codec compress.Codec
}

var codecs = []codecChoice{
	{"UNCOMPRESSED", &parquet.Uncompressed},
	{"SNAPPY", &parquet.Snappy},
	{"GZIP", &parquet.Gzip},
	{"BROTLI", &parquet.Brotli},
	{"LZ4_RAW", &parquet.Lz4Raw},
	{"ZSTD", &parquet.Zstd},
}

// One file to write.
type outputFile struct {
	codec       codecChoice
	encoding    encodingChoice
	pageVersion int
	setting     string // file-name suffix, "" for none
	pageBytes   int    // parquet.PageBufferSize, 0 for the default
	batchRows   int    // rows a WriteRows call takes, 0 for all at once
	groupRows   int64  // parquet.MaxRowsPerRowGroup, 0 for one row group
}

func (f outputFile) fileName() string {
	name := fmt.Sprintf("%s.%s.v%d", lower(f.codec.name), f.encoding.name, f.pageVersion)
	if f.setting != "" {
		name += "." + f.setting
	}
	return name + ".parquet"
}

func lower(s string) string { return string(bytes.ToLower([]byte(s))) }

// Every codec once with the default encoding; every encoding with SNAPPY in
// both page versions; small pages and several row groups in both versions.
func outputFiles() []outputFile {
	snappy := codecs[1]
	var files []outputFile
	for _, c := range codecs {
		files = append(files, outputFile{codec: c, encoding: encodings[0], pageVersion: 1})
	}
	for _, v := range []int{1, 2} {
		for _, e := range encodings {
			if v == 1 && e.name == "default" {
				continue // written above with the codecs
			}
			files = append(files, outputFile{codec: snappy, encoding: e, pageVersion: v})
		}
	}
	for _, v := range []int{1, 2} {
		// The writer ends a page only between WriteRows calls (or every 64
		// rows of one call), once a column has buffered PageBufferSize
		// bytes: 20-row calls and a 2-byte buffer end a page of 20 rows in
		// every column, booleans included.
		small := outputFile{codec: snappy, pageVersion: v, setting: "small-pages", pageBytes: 2, batchRows: 20}
		smallDictionary := small
		small.encoding, smallDictionary.encoding = encodings[0], encodings[2]
		files = append(files, small, smallDictionary,
			outputFile{codec: snappy, encoding: encodings[0], pageVersion: v, setting: "row-groups", groupRows: 100})
	}
	return files
}

// The schema with the asked encoding on the columns it applies to.
func schemaFor(e encodingChoice) *parquet.Schema {
	leaves := map[string]parquet.Node{
		"boolean_field": parquet.Leaf(parquet.BooleanType),
		"int32_field":   parquet.Time(parquet.Millisecond),
		"int64_field":   parquet.Leaf(parquet.Int64Type),
		"int96_field":   parquet.Leaf(parquet.Int96Type),
		"float_field":   parquet.Leaf(parquet.FloatType),
		"double_field":  parquet.Leaf(parquet.DoubleType),
		"ba_field":      parquet.Leaf(parquet.ByteArrayType),
		"flba_field":    parquet.Leaf(parquet.FixedLenByteArrayType(10)),
	}
	group := parquet.Group{}
	for name, leaf := range leaves {
		if slices.Contains(e.columns, name) {
			// Panics if parquet-go cannot encode the type this way, which
			// is a fault of the table above.
			leaf = parquet.Encoded(leaf, e.enc)
		}
		switch name {
		case "int64_field":
			leaf = parquet.Repeated(leaf)
		case "ba_field":
			leaf = parquet.Optional(leaf)
		}
		group[name] = leaf
	}
	return parquet.NewSchema("schema", group)
}

// Row i as one cell per value, each carrying its levels and column index.
func makeRow(schema *parquet.Schema, i int) parquet.Row {
	col := func(name string) int {
		leaf, ok := schema.Lookup(name)
		if !ok {
			panic("no column " + name)
		}
		return leaf.ColumnIndex
	}
	flba := bytes.Repeat([]byte{byte(i % 256)}, 10)
	row := parquet.Row{
		parquet.BooleanValue(i%2 == 0).Level(0, 0, col("boolean_field")),
		parquet.Int32Value(int32(i)).Level(0, 0, col("int32_field")),
		// Two elements: the first starts the row (repetition level 0).
		parquet.Int64Value(int64(2*i)*1_000_000_000_000).Level(0, 1, col("int64_field")),
		parquet.Int64Value(int64(2*i+1)*1_000_000_000_000).Level(1, 1, col("int64_field")),
		parquet.Int96Value(deprecated.Int96{uint32(i), uint32(i + 1), uint32(i + 2)}).Level(0, 0, col("int96_field")),
		parquet.FloatValue(float32(i)*1.1).Level(0, 0, col("float_field")),
		parquet.DoubleValue(float64(i)*1.1111111).Level(0, 0, col("double_field")),
		parquet.FixedLenByteArrayValue(flba).Level(0, 0, col("flba_field")),
	}
	if i%2 == 0 {
		row = append(row, parquet.ByteArrayValue([]byte(fmt.Sprintf("parquet%03d", i))).Level(0, 1, col("ba_field")))
	} else {
		row = append(row, parquet.NullValue().Level(0, 0, col("ba_field")))
	}
	// The writer takes a row's cells in column order.
	slices.SortStableFunc(row, func(a, b parquet.Value) int { return a.Column() - b.Column() })
	return row
}

func writeFile(path string, f outputFile) error {
	schema := schemaFor(f.encoding)
	options := []parquet.WriterOption{
		schema,
		parquet.Compression(f.codec.codec),
		parquet.DataPageVersion(f.pageVersion),
	}
	if f.pageBytes > 0 {
		options = append(options, parquet.PageBufferSize(f.pageBytes))
	}
	if f.groupRows > 0 {
		options = append(options, parquet.MaxRowsPerRowGroup(f.groupRows))
	}
	var out bytes.Buffer
	w := parquet.NewWriter(&out, options...)
	rows := make([]parquet.Row, numRows)
	for i := range rows {
		rows[i] = makeRow(schema, i)
	}
	batch := cmp.Or(f.batchRows, numRows)
	for start := 0; start < numRows; start += batch {
		if _, err := w.WriteRows(rows[start:min(start+batch, numRows)]); err != nil {
			return err
		}
	}
	if err := w.Close(); err != nil {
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
	settings := map[string]any{}
	if f.encoding.enc != nil {
		encodingName = f.encoding.enc.Encoding().String()
		settings["encoded_columns"] = f.encoding.columns
	}
	if f.pageBytes > 0 {
		settings["PageBufferSize"] = f.pageBytes
	}
	if f.batchRows > 0 {
		settings["rows_per_WriteRows"] = f.batchRows
	}
	if f.groupRows > 0 {
		settings["MaxRowsPerRowGroup"] = f.groupRows
	}
	return manifestFile{
		File:        f.fileName(),
		Codec:       f.codec.name,
		Encoding:    encodingName,
		PageVersion: fmt.Sprint(f.pageVersion),
		Settings:    settings,
		Columns: map[string]string{
			"int64_field": "bare repeated column, no LIST; annotated INT(64, signed)",
		},
		Missing:  []string{},
		StandIns: map[string]string{},
	}
}

func run(outDir string) error {
	m := manifest{
		Writer:        "parquet-go",
		WriterVersion: writerVersion(),
		API:           "parquet.NewWriter with a parquet.Group schema (Encoded/Repeated/Optional leaves), WriteRows of parquet.Value rows with explicit levels; columns in name order, as parquet.Group sorts them",
		Reproducible:  true,
	}
	for _, f := range outputFiles() {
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
		fmt.Fprintln(os.Stderr, "usage: parquet-go-writer OUTDIR")
		os.Exit(2)
	}
	if err := run(os.Args[1]); err != nil {
		fmt.Fprintln(os.Stderr, "parquet-go-writer:", err)
		os.Exit(1)
	}
}
