"""Writes the example columns with Spark 3.5, the same files as today's
Spark writer (../spark/write_files.py, imported from there). 3.5 refuses to
write an instant before 1582 unless a rebase mode is named (its default is
EXCEPTION); every timestamp file names one, CORRECTED or LEGACY.

Usage: write_files.py OUTDIR
"""

from interop.writers.spark import write_files as today

if __name__ == "__main__":
    today.main(writer="spark-3.5")
