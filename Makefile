# The commands of the README, each doing all set-up a fresh machine needs:
#   make run    build the program (Release) and run it here
#   make test   build the program and its tests, plain and under
#               AddressSanitizer and UndefinedBehaviorSanitizer, and run
#               the tests of both builds
#   make bench  build the program and its benchmarks and measure them
#               (QUICK=1: each measurement once, results under build/)
#   make capabilities  every codec, encoding, page version and page layout
#               of the library for the example file's columns: a table here
#               and in build/capabilities/ (KEEP=DIR: keep the files in DIR)
# ARROW chooses the libarrow and libparquet they use:
#   ARROW=auto       an installed Arrow/Parquet if CMake finds one, else the
#                    pinned pyarrow wheel (the default)
#   ARROW=installed  only an installed one: the check of your own library
#   ARROW=wheel      only the pinned pyarrow wheel
ARROW ?= auto
VENV := .venv
PYTHON ?= python3
JOBS := $(shell nproc)

ifeq ($(filter $(ARROW),auto installed wheel),)
$(error ARROW=$(ARROW): it must be auto, installed or wheel)
endif

# What each command needs besides make; scripts/prerequisites.sh has the
# Debian packages for each.
ifeq ($(ARROW),installed)
RUN_NEEDS := run
RUN_VENV :=
else
RUN_NEEDS := run wheel
RUN_VENV := $(VENV)/.wheel
endif
TEST_NEEDS := $(RUN_NEEDS) test
BENCH_NEEDS := $(RUN_NEEDS) wheel test bench
NEEDS := $(if $(filter bench,$(MAKECMDGOALS)),$(BENCH_NEEDS),$(if $(filter test venv,$(MAKECMDGOALS)),$(TEST_NEEDS),$(RUN_NEEDS)))

CONFIGURE := -DREADER_WRITER_ARROW=$(ARROW) -DREADER_WRITER_PYTHON=$(CURDIR)/$(VENV)/bin/python

.PHONY: run test bench capabilities venv clean prerequisites

# Stops before anything else is done when a tool is missing, naming the
# packages that bring it.
prerequisites:
	@scripts/prerequisites.sh $(NEEDS)

$(VENV)/bin/python: | prerequisites
	$(PYTHON) -m venv $(VENV)

# The pyarrow wheel that supplies libarrow and libparquet, at the release
# pinned in requirements.txt.
$(VENV)/.wheel: requirements.txt | $(VENV)/bin/python
	$(VENV)/bin/python -m pip install --disable-pip-version-check --quiet -r requirements.txt
	touch $@

# The independent readers and pytest, for the tests.
$(VENV)/.test-readers: tests/requirements.txt | $(VENV)/bin/python
	$(VENV)/bin/python -m pip install --disable-pip-version-check --quiet -r tests/requirements.txt
	touch $@

# matplotlib, for the benchmarks' plots.
$(VENV)/.bench: bench/requirements.txt | $(VENV)/bin/python
	$(VENV)/bin/python -m pip install --disable-pip-version-check --quiet -r bench/requirements.txt
	touch $@

venv: prerequisites $(RUN_VENV) $(VENV)/.test-readers

run: prerequisites $(RUN_VENV)
	cmake --preset release $(CONFIGURE) -DBUILD_TESTING=OFF
	cmake --build --preset release --target reader-writer
	./build/release/reader-writer

test: prerequisites $(RUN_VENV) $(VENV)/.test-readers
	cmake --preset release $(CONFIGURE) -DBUILD_TESTING=ON
	cmake --build --preset release
	ctest --preset release -j $(JOBS)
	cmake --preset sanitize $(CONFIGURE) -DBUILD_TESTING=ON
	cmake --build --preset sanitize
	ctest --preset sanitize -j $(JOBS)

# Results go to bench/results/RELEASE-SOURCE/, where the README's figures
# come from; a quick run's to build/bench-quick/ instead.
bench: prerequisites $(RUN_VENV) $(VENV)/.bench
	cmake --preset bench $(CONFIGURE)
	cmake --build --preset bench
	library=$$(sed -n 's/^version=//p' build/bench/libparquet.txt)-$$(sed -n 's/^source=//p' build/bench/libparquet.txt); \
	bench/run-benchmarks.sh build/bench \
	  $(if $(QUICK),build/bench-quick/$$library --quick,bench/results/$$library)

capabilities: prerequisites $(RUN_VENV)
	cmake --preset release $(CONFIGURE) -DBUILD_TESTING=OFF
	cmake --build --preset release --target capability-check
	./build/release/capability-check --output build/capabilities $(if $(KEEP),--keep $(KEEP))

clean:
	rm -rf build
