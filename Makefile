# The two commands of the README, each doing all set-up a fresh machine needs:
#   make run    build the program (Release) and run it here
#   make test   build the program and its tests, plain and under
#               AddressSanitizer and UndefinedBehaviorSanitizer, and run
#               the tests of both builds
VENV := .venv
PYTHON ?= python3

.PHONY: run test venv clean

# The pyarrow wheel that supplies libarrow and libparquet, at the release
# pinned in requirements.txt, and the independent readers the tests use.
venv: $(VENV)/.installed
$(VENV)/.installed: requirements.txt tests/requirements.txt
	$(PYTHON) -m venv $(VENV)
	$(VENV)/bin/python -m pip install --disable-pip-version-check --quiet \
	  -r requirements.txt -r tests/requirements.txt
	touch $@

run: venv
	cmake --preset release
	cmake --build --preset release --target reader-writer
	./build/release/reader-writer

JOBS := $(shell nproc)

test: venv
	cmake --preset release
	cmake --build --preset release
	ctest --preset release -j $(JOBS)
	cmake --preset sanitize
	cmake --build --preset sanitize
	ctest --preset sanitize -j $(JOBS)

clean:
	rm -rf build
