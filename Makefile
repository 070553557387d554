# Convenience wrapper around CMake. `make test` is all a fresh machine needs to build and test.
JOBS ?= $(shell nproc)
GENERATOR := $(shell command -v ninja >/dev/null 2>&1 && echo "-G Ninja")
CMAKE_CONFIGURE = cmake -S . $(GENERATOR)

.PHONY: all deps build test test-sanitize test-tsan fuzz bench demo clean

all: build

deps:
	@scripts/install-deps.sh

build/CMakeCache.txt:
	$(CMAKE_CONFIGURE) -B build -DCMAKE_BUILD_TYPE=Release -DUTILSPOLYGON_BUILD_TESTS=ON

build: deps build/CMakeCache.txt
	cmake --build build -j $(JOBS)

test: build
	ctest --test-dir build --output-on-failure -j $(JOBS); status=$$?; scripts/skip-reasons.sh build; exit $$status

# The quick start: meshinfo on its built-in sample model, printing the report and writing demo.png.
demo: deps build/CMakeCache.txt
	cmake --build build -j $(JOBS) --target meshinfo
	build/tools/meshinfo --png demo.png

# The whole suite under AddressSanitizer and UndefinedBehaviorSanitizer.
test-sanitize: deps
	$(CMAKE_CONFIGURE) -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DUTILSPOLYGON_BUILD_TESTS=ON \
		-DUTILSPOLYGON_SANITIZE=address,undefined
	cmake --build build-asan -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
		ctest --test-dir build-asan --output-on-failure -j $(JOBS)

# The concurrency test under ThreadSanitizer.
test-tsan: deps
	$(CMAKE_CONFIGURE) -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DUTILSPOLYGON_BUILD_TESTS=ON \
		-DUTILSPOLYGON_SANITIZE=thread
	cmake --build build-tsan -j $(JOBS) --target utilspolygon_tests
	TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 build-tsan/tests/utilspolygon_tests --gtest_filter='Concurrency*'

# libFuzzer targets (clang, ASan + UBSan), each run for FUZZ_SECONDS.
FUZZ_SECONDS ?= 60
MODELS_DIR ?= $(CURDIR)/../shared/models
fuzz:
	@scripts/install-deps.sh --fuzz
	$(CMAKE_CONFIGURE) -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
		-DUTILSPOLYGON_FUZZ=ON -DUTILSPOLYGON_BUILD_TESTS=OFF -DUTILSPOLYGON_BUILD_TOOLS=OFF \
		-DUTILSPOLYGON_SANITIZE=address,undefined
	cmake --build build-fuzz -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
		scripts/fuzz.sh build-fuzz $(FUZZ_SECONDS) $(MODELS_DIR)

# Benchmarks in Release; BENCH_ARGS are passed to every suite (e.g. --benchmark_filter=Obj).
bench:
	@scripts/install-deps.sh --bench
	$(CMAKE_CONFIGURE) -B build-bench -DCMAKE_BUILD_TYPE=Release -DUTILSPOLYGON_BUILD_BENCH=ON \
		-DUTILSPOLYGON_BUILD_TESTS=OFF
	cmake --build build-bench -j $(JOBS)
	@for suite in build-bench/bench/bench_*; do \
		[ -x "$$suite" ] || continue; echo "== $$suite"; "$$suite" $(BENCH_ARGS) || exit 1; done

clean:
	rm -rf build build-asan build-tsan build-bench build-fuzz demo.png
