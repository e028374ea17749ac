"""The audit of a lake of Parquet files: read-check over every object of an
S3 bucket or prefix, fanned out on Spark, into a results table that resumes
and compares (make audit; python3 -m audit --help)."""

VERSION = "1.0.0"
