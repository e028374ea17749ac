"""A real S3 server for the lake tests: SeaweedFS built from its pinned Go module,
started on loopback, and the test bucket it serves."""
