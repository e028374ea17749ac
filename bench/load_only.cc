// The floor under a run of the program: a process linked to the same
// libarrow and libparquet that loads them, runs their initialisers, and
// exits without writing or reading anything.
#include <arrow/memory_pool.h>
#include <parquet/properties.h>

int main(int argc, char**) {
  // Never true; the reference keeps both libraries linked, as the program
  // has them.
  if (argc < 0) {
    return static_cast<int>(arrow::default_memory_pool()->bytes_allocated() +
                            parquet::default_reader_properties().buffer_size());
  }
  return 0;
}
