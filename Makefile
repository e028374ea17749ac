# The commands of the README. Each does all the set-up a fresh machine
# needs, the Debian packages it lacks included:
#   make run    build the program (Release) and run it here
#   make test   build the program and its tests, plain and under
#               AddressSanitizer and UndefinedBehaviorSanitizer, and run
#               the tests of both builds
#   make bench  build the program and its benchmarks and measure them
#               (QUICK=1: each measurement once, results under build/)
#   make capabilities  every codec, encoding, page version and page layout
#               of the library for the example file's columns: a table here
#               and in build/capabilities/ (KEEP=DIR: keep the files in DIR;
#               LARGE=1: the large files too, past 4 GiB and 2^31 values,
#               minutes and a few GiB of disk under $TMPDIR or KEEP)
#   make readers  DuckDB, polars, Spark, parquet-java and hyparquet read
#               every file of the capability check: build/capabilities/
#               readers.md and readers.json (SAMPLE=1: one file per codec,
#               encoding, column, page version and layout, and every feature)
#   make interop  the example columns as other Parquet implementations
#               write them (interop/corpus/), read back value for value: a
#               table here and in build/interop/
#   make hostile  hostile files (forged sizes, decompression bombs, huge
#               footers) read under a memory ceiling, and what the reader's
#               guards change: a table here and in build/hostile/
#   make throughput  the example columns at ROWS rows (default 10,000,000;
#               QUICK=1: 1,000,000 and one repetition) written and read
#               through the typed column API, beside the pinned wheel, the
#               previous release's and RELEASES="..." more, with an A/A
#               control: build/throughput/throughput.{md,json,png}
#               (INSTRUCTIONS_ONLY=1: callgrind's counts alone, as CI runs it;
#               PEERS=no: without the Rust and Java implementations)
#   make lake-cost  what auditing a lake costs: a SeaweedFS bucket of
#               2,000 generated files and the corpus, audited at 1, 2 and 4
#               workers, a process's and the engine's start, requests and
#               bytes a file, DuckDB's footer census beside: rewrites
#               docs/data/lake-cost.json (QUICK=1: 100 files, one worker,
#               once, into build/lake-cost/)
#   make verify  read-check --verify over the interop corpus, the capability
#               check's feature files and the lie fixtures: a table here
#               and in build/verify/
#   make report  one page of what the library can do, build/report/index.html
#               (self-contained) and report.md: runs each check above, and
#               the release suite's tests, whose results are missing or not
#               this library's, and reuses the others
#   make compare  the checks above, the independent readers and the whole
#               run's cost against two libraries, and what changed from A
#               to B: build/compare/compare.md, .json and .html (A=, B=: a
#               release, wheel, installed or auto; by default the release
#               pinned before the pinned one, and the pinned one)
#   make findings  every finding's reproducer (findings/*/) run against its
#               pinned version and the newest its registry serves:
#               build/findings/findings.{md,json} (ONLY="ID ...": those alone;
#               PINNED_ONLY=1: the pinned versions alone; RECORD=1: also into
#               docs/data/findings.json, which make docs tabulates)
#   make audit  read-check --verify over every object of an S3 bucket or
#               prefix, fanned out on Spark (pyspark's wheel, local[WORKERS]
#               or MASTER=spark://...): LAKE=s3://bucket/prefix/ (the store
#               from AWS_ENDPOINT_URL, AWS_ACCESS_KEY_ID, AWS_SECRET_ACCESS_KEY,
#               AWS_REGION), OUT=build/audit (results/, summary.json,
#               lake.html, lake.md), WORKERS=2, READ_CHECK=, FOOTER_ONLY=1, FETCH=1,
#               COMPARE="A B" (two read-check builds); a run again reads
#               only what the results do not hold yet (audit/README.md)
#   make docs   the results tables of README.md and docs/, made again from
#               the committed JSON (docs/data/, bench/results/, the
#               expected outcomes); no build, no network
#   make format  the Python formatted by ruff, and what its linter can
#               fix fixed (make lint: only checked, as make test does)
#   make        list these commands
# ARROW chooses the libarrow and libparquet they use:
#   ARROW=auto       an installed Arrow/Parquet if CMake finds one, else the
#                    pinned pyarrow wheel (the default)
#   ARROW=installed  only an installed one: the check of your own library
#   ARROW=wheel      only the pinned pyarrow wheel
# and `make test` takes two more:
#   SUITES=...       the test suites it builds and runs, by CMake preset
#                    (default: release sanitize; SUITES=release where the
#                    sanitizers cannot run, as under user-mode emulation)
#   LEAVE_OUT=...    the labels of tests not to run, as ctest's
#                    --label-exclude takes them (native under user-mode
#                    emulation: the tests only a native process passes)
#   READERS=no       leaves out the independent readers, ruff, the object
#                    store's boto3 and pyarrow, and their tests, on an
#                    architecture that has no wheels of them
# INSTALL says what to do about missing Debian packages (the list is in
# scripts/prerequisites.sh):
#   INSTALL=yes      install them with apt-get, as root or through sudo
#                    where it asks no password (the default)
#   INSTALL=no       never touch the system: stop, naming them
ARROW ?= auto
SUITES ?= release sanitize
READERS ?= yes
INSTALL ?= yes
VENV := .venv
PYTHON ?= python3
JOBS := $(shell nproc)

ifeq ($(filter $(ARROW),auto installed wheel),)
$(error ARROW=$(ARROW): it must be auto, installed or wheel)
endif
ifeq ($(filter $(INSTALL),yes no),)
$(error INSTALL=$(INSTALL): it must be yes or no)
endif

# $(call prerequisites,NEED...): installs, or names and stops, what the
# command being made lacks.
prerequisites = @scripts/prerequisites.sh $(if $(filter yes,$(INSTALL)),--install) --for "make $@" $(1)

# $(call stamp,FILE): makes FILE of the venv unless it is up to date,
# quietly when it is.
stamp = $(MAKE) --no-print-directory -q $(1) || $(MAKE) --no-print-directory $(1)

# The pyarrow wheel, only when the libraries will come from it.
arrow_libraries = @if [ "$$(scripts/arrow-source.sh $(ARROW))" = wheel ]; then \
	  scripts/prerequisites.sh $(if $(filter yes,$(INSTALL)),--install) --for "make $@" wheel && \
	  { $(call stamp,$(VENV)/.wheel); }; \
	fi

# $(call release_note,PRESET): one line when the build's libparquet is
# newer than any release whose outcomes the project records.
release_note = @$(PYTHON) -m scripts.lib.expectations note build/$(1)/libparquet.txt

CONFIGURE := -DREADER_WRITER_ARROW=$(ARROW) -DREADER_WRITER_PYTHON=$(CURDIR)/$(VENV)/bin/python
ifeq ($(READERS),no)
TEST_CONFIGURE := -DREADER_WRITER_INDEPENDENT_READERS=OFF
else
TEST_CONFIGURE := -DREADER_WRITER_INDEPENDENT_READERS=ON
endif

.DEFAULT_GOAL := help
.PHONY: help run test bench lake-cost throughput capabilities readers interop hostile verify report compare findings audit audit-venv venv format lint clean

help:
	@echo 'make run     build the program and run it here'
	@echo 'make test    build the program and its tests (plain and sanitized) and run them'
	@echo 'make bench   build the benchmarks and measure (QUICK=1: once, results under build/)'
	@echo 'make lake-cost  what auditing a lake costs, docs/data/lake-cost.json (QUICK=1: 100 files, once, under build/)'
	@echo 'make throughput  the example columns at ROWS rows (QUICK=1: 1,000,000, once) beside the pinned and previous wheels, A/A control'
	@echo 'make capabilities  every codec, encoding, page version and layout of the library (KEEP=DIR: keep the files; LARGE=1: the large files too)'
	@echo "make readers  which downstream readers read the capability check's files (SAMPLE=1: a fixed sample)"
	@echo "make interop  other Parquet writers' files (interop/corpus/) read back value for value"
	@echo "make hostile  hostile files read under a 1 GiB ceiling, with and without the reader's guards"
	@echo "make verify  every file's metadata (statistics, page index, bloom filters, checksums) held against its data"
	@echo 'make report  one page of all the above for the library, build/report/index.html (reuses results already made for it)'
	@echo 'make compare A=... B=...  what changed from one libparquet to another, build/compare/compare.html (a release, wheel, installed or auto)'
	@echo "make findings  every finding's reproducer against its pinned and newest versions (ONLY=, PINNED_ONLY=1, RECORD=1)"
	@echo 'make docs    the tables of README.md and docs/ made again from the committed JSON'
	@echo 'make audit   LAKE=s3://bucket/prefix/: read-check over every object of a lake on Spark, results that resume (OUT=, WORKERS=, MASTER=, READ_CHECK=)'
	@echo 'make format  the Python formatted and linted by ruff, fixing what it can (make lint: check only)'
	@echo 'make clean   remove build/'
	@echo 'Options: ARROW=auto|installed|wheel (which libparquet), INSTALL=yes|no (install missing Debian packages)'

# No byte-compiling at install: Python compiles the modules it imports, and
# compiling every module of the wheels takes pip minutes under emulation.
PIP_INSTALL = $(VENV)/bin/python -m pip install --disable-pip-version-check --quiet --no-compile

$(VENV)/bin/python:
	$(PYTHON) -m venv $(VENV)

# The pyarrow wheel that supplies libarrow and libparquet, at the release
# pinned in requirements.txt.
$(VENV)/.wheel: requirements.txt | $(VENV)/bin/python
	$(PIP_INSTALL) -r requirements.txt
	touch $@

# The independent readers and pytest, for the tests.
$(VENV)/.test-readers: tests/requirements.txt | $(VENV)/bin/python
	$(PIP_INSTALL) -r tests/requirements.txt
	touch $@

# ruff, which formats and lints the Python (pyproject.toml).
$(VENV)/.lint: requirements-lint.txt | $(VENV)/bin/python
	$(PIP_INSTALL) -r requirements-lint.txt
	touch $@

# boto3, the S3 client of the object store (object_store/), and the pinned
# pyarrow that writes its generated files, whichever libparquet is checked.
$(VENV)/.object-store: object_store/requirements.txt requirements.txt | $(VENV)/bin/python
	$(PIP_INSTALL) -r requirements.txt -r object_store/requirements.txt
	touch $@

# matplotlib, for the benchmarks' plots.
$(VENV)/.bench: bench/requirements.txt | $(VENV)/bin/python
	$(PIP_INSTALL) -r bench/requirements.txt
	touch $@

# The audit's own venv: pyspark, boto3 and pyarrow (audit/requirements.txt),
# kept apart from .venv/, which the tests' readers already make large.
AUDIT_VENV := build/audit-venv
$(AUDIT_VENV)/.installed: audit/requirements.txt
	$(PYTHON) -m venv $(AUDIT_VENV)
	$(AUDIT_VENV)/bin/python -m pip install --disable-pip-version-check --quiet --no-compile -r audit/requirements.txt
	touch $@

# What the tests need: the packages, the libraries and the readers.
define test_setup
$(call prerequisites,run test)
$(arrow_libraries)
$(if $(filter no,$(READERS)),,@$(call stamp,$(VENV)/.test-readers))
$(if $(filter no,$(READERS)),,@$(call stamp,$(VENV)/.lint))
$(if $(filter no,$(READERS)),,@$(call stamp,$(VENV)/.object-store))
endef

venv:
	$(test_setup)

run:
	$(call prerequisites,run)
	$(arrow_libraries)
	cmake --preset release $(CONFIGURE) -DBUILD_TESTING=OFF
	cmake --build --preset release --target reader-writer
	$(call release_note,release)
	./build/release/reader-writer

test:
	$(test_setup)
	for suite in $(SUITES); do \
	  cmake --preset $$suite $(CONFIGURE) $(TEST_CONFIGURE) -DBUILD_TESTING=ON && \
	  $(PYTHON) -m scripts.lib.expectations note build/$$suite/libparquet.txt && \
	  cmake --build --preset $$suite && \
	  ctest --preset $$suite -j $(JOBS) $(if $(LEAVE_OUT),--label-exclude '$(LEAVE_OUT)') || exit 1; \
	done

# A full run rewrites bench/results/RELEASE-SOURCE/, the committed figures
# docs/cost.md quotes (make docs puts them there), and leaves its raw data
# in build/bench-raw/; a quick run writes only under build/bench-quick/.
BENCH_LIBRARY = $$(sed -n 's/^version=//p' build/bench/libparquet.txt)-$$(sed -n 's/^source=//p' build/bench/libparquet.txt)
BENCH_OUT = $(if $(QUICK),build/bench-quick/$(BENCH_LIBRARY),bench/results/$(BENCH_LIBRARY))
BENCH_RAW = $(if $(QUICK),build/bench-quick/$(BENCH_LIBRARY)/raw,build/bench-raw/$(BENCH_LIBRARY))

bench:
	$(call prerequisites,run wheel bench)
	$(arrow_libraries)
	@$(call stamp,$(VENV)/.bench)
	cmake --preset bench $(CONFIGURE)
	@echo "make bench: $(if $(QUICK),results to $(BENCH_OUT)/ (bench/results/ is left alone),rewrites $(BENCH_OUT)/ (the committed figures of docs/cost.md: make docs puts them there)); raw data to $(BENCH_RAW)/"
	cmake --build --preset bench
	$(call release_note,bench)
	@bench/run-benchmarks.sh build/bench $(BENCH_OUT) $(BENCH_RAW) $(if $(QUICK),--quick)

# The lake benchmark's peer, DuckDB through s3fs, in a venv of its own
# (s3fs's aiobotocore pins a botocore of its own), with the tests' duckdb.
LAKE_PEER_VENV := build/lake-cost/peer-venv
$(LAKE_PEER_VENV)/.installed: bench/lake-peer-requirements.txt tests/requirements.txt
	$(PYTHON) -m venv $(LAKE_PEER_VENV)
	$(LAKE_PEER_VENV)/bin/python -m pip install --disable-pip-version-check --quiet \
	  --no-compile -c tests/requirements.txt duckdb -r bench/lake-peer-requirements.txt
	touch $@

# A full run rewrites docs/data/lake-cost.json, the run docs/cost.md
# tabulates (make docs); a quick one writes under build/lake-cost/ alone.
LAKE_COST_OUT = $(if $(QUICK),build/lake-cost/lake-cost.json,docs/data/lake-cost.json)

lake-cost: audit-venv
	$(call prerequisites,run tools wheel audit lake lake-cost)
	$(arrow_libraries)
	@$(call stamp,$(LAKE_PEER_VENV)/.installed)
	cmake --preset release $(CONFIGURE) -DBUILD_TESTING=OFF
	cmake --build --preset release --target read-check
	@echo "make lake-cost: results to $(LAKE_COST_OUT)"
	$(AUDIT_VENV)/bin/python -m bench.lake_cost $(if $(QUICK),--quick) --output $(LAKE_COST_OUT)

# The user's build is made under build/throughput/user, the wheels' beside it
# by throughput/run_throughput.py, which times them interleaved and counts
# their instructions at INSTRUCTION_ROWS rows.
ROWS ?= $(if $(QUICK),1000000,10000000)
REPETITIONS ?= $(if $(QUICK),1,5)
INSTRUCTION_ROWS ?= 100000

throughput:
	$(call prerequisites,run tools wheel bench $(if $(filter no,$(PEERS)),,throughput))
	$(arrow_libraries)
	@$(call stamp,$(VENV)/.wheel)
	@$(call stamp,$(VENV)/.bench)
	cmake -S . -B build/throughput/user -G Ninja -DCMAKE_BUILD_TYPE=Release $(CONFIGURE) -DBUILD_TESTING=OFF
	cmake --build build/throughput/user --target throughput
	$(VENV)/bin/python -m throughput.run_throughput --user build/throughput/user \
	  --rows $(ROWS) --repetitions $(REPETITIONS) --instruction-rows $(INSTRUCTION_ROWS) \
	  $(foreach release,$(RELEASES),--release $(release)) $(if $(INSTRUCTIONS_ONLY),--no-timing) \
	  $(if $(filter no,$(PEERS)),--no-peers)

capabilities:
	$(call prerequisites,run tools)
	$(arrow_libraries)
	cmake --preset release $(CONFIGURE) -DBUILD_TESTING=OFF
	cmake --build --preset release --target capability-check
	$(call release_note,release)
	./build/release/capability-check --output build/capabilities $(if $(KEEP),--keep $(KEEP)) $(if $(LARGE),--large)

readers:
	$(call prerequisites,run tools readers)
	$(arrow_libraries)
	cmake --preset release $(CONFIGURE) -DBUILD_TESTING=OFF
	cmake --build --preset release --target capability-check
	downstream/build.sh
	rm -rf build/capabilities/files && mkdir -p build/capabilities/files
	./build/release/capability-check --keep build/capabilities/files \
	  --output build/capabilities/files >/dev/null || [ $$? -eq 1 ]
	build/downstream/venv/bin/python -m downstream.run_readers --check \
	  --files build/capabilities/files --output build/capabilities $(if $(SAMPLE),--sample)

interop:
	$(call prerequisites,run tools)
	$(arrow_libraries)
	cmake --preset release $(CONFIGURE) -DBUILD_TESTING=OFF
	cmake --build --preset release --target read-check
	$(PYTHON) -m interop.run_interop --read-check build/release/read-check --output build/interop --check

hostile:
	$(call prerequisites,run tools hostile)
	$(arrow_libraries)
	cmake --preset release $(CONFIGURE) -DBUILD_TESTING=OFF
	cmake --build --preset release --target read-check
	/usr/bin/python3 -m hostile.run_hostile --read-check build/release/read-check \
	  --output build/hostile --check

verify:
	$(call prerequisites,run tools)
	$(arrow_libraries)
	cmake --preset release $(CONFIGURE) -DBUILD_TESTING=OFF
	cmake --build --preset release --target read-check capability-check
	/usr/bin/python3 -m verify.run_verify --read-check build/release/read-check \
	  --capability-check build/release/capability-check --output build/verify --check

# The checks whose results are missing, or are another library's or older
# than it, run first (report/collect.py says how that is decided); one that
# fails still leaves its results, which the page shows. The page and its
# screenshot (where headless Chromium is installed) come from the JSON alone.
report:
	$(call prerequisites,run tools)
	$(arrow_libraries)
	cmake --preset release $(CONFIGURE) -DBUILD_TESTING=OFF
	cmake --build --preset release --target capability-check read-check
	$(call release_note,release)
	@stale=$$(/usr/bin/python3 -m report.report page --stale \
	  --capability-check build/release/capability-check) || exit 1; \
	if [ -n "$$stale" ]; then echo "make report: no results of this library yet from:" $$stale; \
	else echo "make report: every check's results are this library's: reused"; fi; \
	for check in $$stale; do \
	  case $$check in \
	    tests) $(MAKE) --no-print-directory test SUITES=release ;; \
	    bench) $(MAKE) --no-print-directory bench QUICK=1 ;; \
	    *) $(MAKE) --no-print-directory $$check ;; \
	  esac || echo "make report: make $$check failed; the page shows what it left"; \
	done
	/usr/bin/python3 -m report.report page --screenshot

# Both libraries are built and checked under build/compare/sides/
# (scripts/compare.sh says how A and B are chosen when not given).
compare:
	$(call prerequisites,run test wheel bench)
	scripts/compare.sh '$(A)' '$(B)'

# Each finding's run script fetches and builds what it needs under
# build/findings/ with the language's own tools, the machine's toolchains:
# g++ and Python's venv (from the needs run and wheel) for the C++ and
# Python findings.
findings:
	$(call prerequisites,run wheel)
	$(PYTHON) -m findings.run_findings $(if $(ONLY),--only $(ONLY)) \
	  $(if $(PINNED_ONLY),--pinned-only) $(if $(RECORD),--record)

# The audit of a lake (audit/README.md); the zip is what spark-submit's
# --py-files takes for a cluster of the user's.
LAKE ?=
OUT ?= build/audit
WORKERS ?= 2
READ_CHECK ?= build/release/read-check
audit-venv:
	$(call prerequisites,audit)
	@$(call stamp,$(AUDIT_VENV)/.installed)

audit: audit-venv
	@test -n '$(LAKE)' || { echo "make audit: LAKE=s3://bucket/prefix/ is needed" >&2; exit 2; }
	$(call prerequisites,run tools audit)
	$(arrow_libraries)
	$(if $(filter build/release/read-check,$(READ_CHECK)),cmake --preset release $(CONFIGURE) -DBUILD_TESTING=OFF && cmake --build --preset release --target read-check)
	@$(AUDIT_VENV)/bin/python -m audit.bundle build/audit.zip >/dev/null
	$(AUDIT_VENV)/bin/python -m audit '$(LAKE)' --out '$(OUT)' --workers $(WORKERS) \
	  --read-check '$(READ_CHECK)' $(if $(MASTER),--master '$(MASTER)') \
	  $(if $(COMPARE),--compare $(COMPARE)) $(if $(FOOTER_ONLY),--footer-only) $(if $(FETCH),--fetch)

# The tables of the documents, from committed files alone: Debian's Python,
# its standard library only. The docs_tables_current test checks them.
.PHONY: docs
docs:
	/usr/bin/python3 -m report.report docs

# Every Python file of the checkout, by the one configuration in
# pyproject.toml; the python_format_and_lint test runs what make lint does.
format:
	$(call prerequisites,lint)
	@$(call stamp,$(VENV)/.lint)
	$(VENV)/bin/ruff format .
	$(VENV)/bin/ruff check --fix .

lint:
	$(call prerequisites,lint)
	@$(call stamp,$(VENV)/.lint)
	$(VENV)/bin/ruff format --check .
	$(VENV)/bin/ruff check .

clean:
	rm -rf build
