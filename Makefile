# make demo  - set up a fresh machine, install the package, run the main example
# make test  - set up, build, run the C++ and Python tests
# make bench - compare against peer libraries (see benchmarks/)
# make fuzz  - time-bounded fuzzing of the QASM and JSON readers (FUZZ_SECONDS)

PY      ?= python3
BUILD   ?= build
JOBS    ?= $(shell nproc)
PYPATH  := $(CURDIR)/$(BUILD):$(CURDIR)/python
FUZZ_SECONDS ?= 120
# make bench CASES=sv_qft_24,sv_hea_24 runs a subset; BENCH_THREADS is the
# thread count given to every engine alike.
CASES         ?=
BENCH_THREADS ?= 2

.PHONY: all setup build test cpp-test py-test demo install bench sanitize fuzz clean

all: build

setup:
	bash scripts/setup.sh

build:
	cmake -S . -B $(BUILD) -G Ninja -DZL_BUILD_TESTS=ON -DZL_BUILD_PYTHON=ON -DPython_EXECUTABLE=$$(command -v $(PY))
	cmake --build $(BUILD) -j $(JOBS)

cpp-test: build
	$(BUILD)/zl_tests --gtest_brief=1

py-test: build
	PYTHONPATH=$(PYPATH) $(PY) -m pytest -q tests

test: setup
	$(MAKE) cpp-test py-test

install: setup
	$(PY) -m pip install .

demo: install
	cd examples && $(PY) demo.py

sanitize: setup
	cmake -S . -B build-asan -G Ninja -DZL_SANITIZE=ON -DZL_BUILD_PYTHON=OFF -DZL_BUILD_TESTS=ON
	cmake --build build-asan -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 build-asan/zl_tests --gtest_brief=1

bench: setup
	$(MAKE) build
	$(PY) -m pip install -q -r benchmarks/requirements.txt
	OMP_NUM_THREADS=$(BENCH_THREADS) PYTHONPATH=$(PYPATH) $(PY) -m benchmarks --threads $(BENCH_THREADS) $(if $(CASES),--cases $(CASES))

fuzz: setup
	$(MAKE) build
	PYTHONPATH=$(PYPATH) $(PY) tests/fuzz/fuzz_readers.py --seconds $(FUZZ_SECONDS)

clean:
	rm -rf $(BUILD) build-asan
