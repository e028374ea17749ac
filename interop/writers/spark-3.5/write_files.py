"""Writes the example columns with Spark 3.5, the same files as today's
Spark writer (../spark/write_files.py, loaded from there). 3.5 refuses to
write an instant before 1582 unless a rebase mode is named (its default is
EXCEPTION); every timestamp file names one, CORRECTED or LEGACY.

Usage: write_files.py OUTDIR
"""
import importlib.util
import os

HERE = os.path.dirname(os.path.abspath(__file__))
module_spec = importlib.util.spec_from_file_location(
    "spark_writer", os.path.join(HERE, "..", "spark", "write_files.py"))
today = importlib.util.module_from_spec(module_spec)
module_spec.loader.exec_module(today)

if __name__ == "__main__":
    today.main(writer="spark-3.5")
