# The commands of the README, each doing all set-up a fresh machine needs:
#   make run    build the program (Release) and run it here
#   make test   build the program and its tests, plain and under
#               AddressSanitizer and UndefinedBehaviorSanitizer, and run
#               the tests of both builds
#   make bench  build the program and its benchmarks and measure them
#               (QUICK=1: each measurement once, results under build/)
# ARROW chooses the libarrow and libparquet they use:
#   ARROW=auto       an installed Arrow/Parquet if CMake finds one, else the
#                    pinned pyarrow wheel (the default)
#   ARROW=installed  only an installed one: the check of your own library
#   ARROW=wheel      only the pinned pyarrow wheel
# and `make test` takes two more:
#   SUITES=...       the test suites it builds and runs, by CMake preset
#                    (default: release sanitize; SUITES=release where the
#                    sanitizers cannot run, as under user-mode emulation)
#   READERS=no       leaves out the independent readers and their tests, on
#                    an architecture that has no wheels of them
ARROW ?= auto
SUITES ?= release sanitize
READERS ?= yes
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
ifeq ($(READERS),no)
TEST_VENV :=
TEST_CONFIGURE := -DREADER_WRITER_INDEPENDENT_READERS=OFF
else
TEST_VENV := $(VENV)/.test-readers
TEST_CONFIGURE := -DREADER_WRITER_INDEPENDENT_READERS=ON
endif

.PHONY: run test bench venv clean prerequisites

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

test: prerequisites $(RUN_VENV) $(TEST_VENV)
	for suite in $(SUITES); do \
	  cmake --preset $$suite $(CONFIGURE) $(TEST_CONFIGURE) -DBUILD_TESTING=ON && \
	  cmake --build --preset $$suite && \
	  ctest --preset $$suite -j $(JOBS) || exit 1; \
	done

# Results go to bench/results/RELEASE-SOURCE/, where the README's figures
# come from; a quick run's to build/bench-quick/ instead.
bench: prerequisites $(RUN_VENV) $(VENV)/.bench
	cmake --preset bench $(CONFIGURE)
	cmake --build --preset bench
	library=$$(sed -n 's/^version=//p' build/bench/libparquet.txt)-$$(sed -n 's/^source=//p' build/bench/libparquet.txt); \
	bench/run-benchmarks.sh build/bench \
	  $(if $(QUICK),build/bench-quick/$$library --quick,bench/results/$$library)

clean:
	rm -rf build
