# Convenience wrapper around CMake. `make test` is all a fresh machine needs to build and test.
JOBS ?= $(shell nproc)
GENERATOR := $(shell command -v ninja >/dev/null 2>&1 && echo "-G Ninja")
CMAKE_CONFIGURE = cmake -S . $(GENERATOR)
# CI builds with WERROR=ON; it takes effect when build/ is configured (a fresh tree).
WERROR ?= OFF

.PHONY: all deps build test format-check test-sanitize test-tsan test-scalar test-windows test-arm64 compare-digests fuzz bench \
	bench-python demo python test-package clean

all: build

deps:
	@scripts/install-deps.sh

build/CMakeCache.txt:
	$(CMAKE_CONFIGURE) -B build -DCMAKE_BUILD_TYPE=Release -DUTILSPOLYGON_BUILD_TESTS=ON \
		-DUTILSPOLYGON_WERROR=$(WERROR)

build: deps build/CMakeCache.txt
	cmake --build build -j $(JOBS)

test: build
	ctest --test-dir build --output-on-failure -j $(JOBS); status=$$?; scripts/skip-reasons.sh build; exit $$status
	build/tests/digest/utilspolygon_digest >build/digest.txt

# Every C and C++ file of the tree as .clang-format (clang-format 14) lays it out.
format-check:
	git ls-files -z '*.c' '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror

# The quick start: meshinfo on its built-in sample model, printing the report and writing demo.png.
demo: deps build/CMakeCache.txt
	cmake --build build -j $(JOBS) --target meshinfo
	build/tools/meshinfo --png demo.png

# The Python package for /usr/bin/python3, built as a wheel from pyproject.toml with Debian's
# packages and installed by pip (as root into /usr/local/lib/python3.X/dist-packages, otherwise
# into the user's site directory; `pip uninstall utilspolygon` removes it). Debian marks its
# interpreter as externally managed: pip installs beside Debian's packages only when told.
# In a venv: python3 -m venv --system-site-packages .venv && .venv/bin/pip install --no-build-isolation .
python: deps
	CMAKE_BUILD_PARALLEL_LEVEL=$(JOBS) /usr/bin/python3 -m pip install --no-build-isolation --break-system-packages .

# The wheel installed into a fresh venv, the Python suite run against the installed copy, then
# uninstalled (scripts/test-package.sh).
test-package: build
	CMAKE_BUILD_PARALLEL_LEVEL=$(JOBS) scripts/test-package.sh build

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

# The whole suite with every SIMD path replaced by its scalar twin, built with warnings as errors.
test-scalar: deps
	$(CMAKE_CONFIGURE) -B build-scalar -DCMAKE_BUILD_TYPE=Release -DUTILSPOLYGON_BUILD_TESTS=ON \
		-DUTILSPOLYGON_NO_SIMD=ON -DUTILSPOLYGON_WERROR=ON
	cmake --build build-scalar -j $(JOBS)
	ctest --test-dir build-scalar --output-on-failure -j $(JOBS); status=$$?; scripts/skip-reasons.sh build-scalar; exit $$status
	build-scalar/tests/digest/utilspolygon_digest >build-scalar/digest.txt

# Cross builds: GoogleTest from Debian's sources (/usr/src/googletest) built with the cross
# compiler into BUILD/googletest-prefix, then the project with the same toolchain file. The tool
# needs libpng for the target and stays out; ctest starts the programs through the toolchain's
# emulator. $(call cross-configure,BUILD,TOOLCHAIN)
GTEST_SOURCE ?= /usr/src/googletest
cross-configure = \
	cmake -S $(GTEST_SOURCE) -B $(1)/googletest $(GENERATOR) -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/$(2) \
		-DCMAKE_BUILD_TYPE=Release -DBUILD_GMOCK=OFF -DCMAKE_INSTALL_PREFIX=$(CURDIR)/$(1)/googletest-prefix \
		>$(1)/googletest.log && \
	cmake --build $(1)/googletest -j $(JOBS) --target install >>$(1)/googletest.log && \
	$(CMAKE_CONFIGURE) -B $(1) -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/$(2) -DCMAKE_BUILD_TYPE=Release \
		-DGTest_DIR=$(CURDIR)/$(1)/googletest-prefix/lib/cmake/GTest -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
		-DUTILSPOLYGON_BUILD_TESTS=ON -DUTILSPOLYGON_BUILD_TOOLS=OFF

# 64-bit Windows DLL with MinGW-w64, tested under Wine in a prefix of its own (no display needed).
# A test that hangs under an emulator fails after 300 s instead of holding CI.
test-windows: export WINEPREFIX := $(CURDIR)/build-windows/wine-prefix
test-windows:
	@scripts/install-deps.sh --windows
	@mkdir -p build-windows
	$(call cross-configure,build-windows,cmake/toolchains/mingw-w64-x86_64.cmake)
	scripts/wine-run.sh --start
	cmake --build build-windows -j $(JOBS)
	scripts/check-dll-exports.sh build-windows/libutilspolygon.dll
	scripts/wine-run.sh --start
	ctest --test-dir build-windows --output-on-failure -j $(JOBS) --timeout 300; status=$$?; scripts/skip-reasons.sh build-windows; exit $$status
	scripts/wine-run.sh build-windows/tests/digest/utilspolygon_digest.exe >build-windows/digest.txt

# 64-bit ARM Linux, tested under user-mode QEMU with the cross sysroot's libraries. The tests that
# scan buffers of more than 2 GiB take minutes emulated (3.5 min for the 4 GiB one, seconds
# natively) and test the 64-bit positions that every native build tests: they run natively only.
# So does the fork of a process with threads: user-mode QEMU aborts when the child starts a thread.
ARM64_NATIVE_ONLY = ParallelText.BuffersBeyondFourGigabytes|ObjReader.BuffersBeyondTwoGigabytes|StlAscii.FacetBeyondTwoGigabytes|TaskPoolFork\.
test-arm64:
	@scripts/install-deps.sh --arm64
	@mkdir -p build-arm64
	$(call cross-configure,build-arm64,cmake/toolchains/aarch64-linux-gnu.cmake)
	cmake --build build-arm64 -j $(JOBS)
	scripts/check-exact-float-flags.sh build-arm64/compile_commands.json
	@echo "not run under QEMU (multi-GiB scans, a fork with threads; they run in the native builds): $(ARM64_NATIVE_ONLY)"
	ctest --test-dir build-arm64 --output-on-failure -j $(JOBS) --timeout 300 -E '$(ARM64_NATIVE_ONLY)'; status=$$?; scripts/skip-reasons.sh build-arm64; exit $$status
	qemu-aarch64 -L /usr/aarch64-linux-gnu build-arm64/tests/digest/utilspolygon_digest >build-arm64/digest.txt

# The digests that the test targets above wrote (build/digest.txt by `make test`) must be equal.
compare-digests:
	scripts/compare-digests.sh build/digest.txt build-scalar/digest.txt build-windows/digest.txt \
		build-arm64/digest.txt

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

# The Python module against numpy-stl and meshio, and the survey's files per second.
bench-python: python
	@scripts/install-deps.sh --bench
	/usr/bin/python3 python/bench/bench_readers.py
	/usr/bin/python3 python/bench/bench_survey.py

# meshinfo --html on a 1,001,154-triangle binary STL tiled from a shared model: the page's size,
# the time to write it, the time Chromium takes to open it.
BENCH_PAGE_MODEL = build/bench-page/lulzbot-x121.stl
bench-page: build
	@mkdir -p build/bench-page
	[ -f $(BENCH_PAGE_MODEL) ] || /usr/bin/python3 $(MODELS_DIR)/tools/make_large.py \
		$(MODELS_DIR)/stl-binary/cura-lulzbot_mini.stl $(BENCH_PAGE_MODEL) --copies 121
	node bench/page/bench_page.mjs build/tools/meshinfo $(BENCH_PAGE_MODEL) 5

clean:
	rm -rf build build-asan build-tsan build-scalar build-windows build-arm64 build-bench build-fuzz build-python demo.png
