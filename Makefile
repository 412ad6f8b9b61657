# The two commands of the quick start, and the other jobs of the project.
#   make demo    build the three programs and run the scanner on the bundled example inbound
#   make test    build everything and run every test
#
# Each job first checks that the Debian packages it needs are installed, and installs the
# missing ones when run as root where apt-get is; otherwise it names them and stops.
# tools/install-deps.sh GROUP installs a group by hand (through sudo), and the README lists
# the packages.

PRESET ?= dev
BUILD = build/$(PRESET)
DEPS = tools/install-deps.sh --if-root

# The package group that a build of each preset needs.
DEPS_dev = test
DEPS_asan = asan
DEPS_optimised = test bench
DEPS_release = bench
DEPS_dist = build
DEPS_fuzz = fuzz

.PHONY: all build test demo asan bench clean

all: build

build:
	@$(DEPS) $(or $(DEPS_$(PRESET)),test)
	cmake --preset $(PRESET) >/dev/null
	cmake --build --preset $(PRESET)

test: build
	ctest --preset $(PRESET)

# The whole test suite under the address and undefined-behaviour sanitizers.
asan:
	$(MAKE) test PRESET=asan

# The whole test suite, and the benchmarks, built optimised (-O2) by g++ with warnings as
# errors: the warnings that only the optimiser finds, and code that works only unoptimised.
.PHONY: optimised
optimised:
	$(MAKE) test PRESET=optimised

# The demo needs the programs only: the optimised build of make install, without tests.
demo:
	@$(DEPS) build
	cmake --preset dist >/dev/null
	cmake --build --preset dist --target paksift paktrim pakview
	@examples/demo.sh build/dist

# A made-up inbound of BENCH_SIZE bytes (K, M or G) under build/release, made once and kept
# while the size stays the same, and each tool timed BENCH_REPS times against its
# reference. A paksift that does not build is left out. BENCH_CASES names some of the cases
# (patterns lines bundles hub startup pakview pakview-named paktrim); empty: all. The micro-benchmarks are
# build/release/bench/micro_bench.
BENCH_SIZE ?= 100M
BENCH_REPS ?= 5
BENCH_CASES ?=

bench:
	@$(DEPS) bench
	cmake --preset release >/dev/null
	cmake --build --preset release --target make_corpus run_bench micro_bench paktrim pakview
	@cmake --build --preset release --target paksift || \
	  { rm -f build/release/src/scanner/paksift; echo "paksift did not build: its figures are left out"; }
	build/release/bench/run_bench build/release build/release/bench-corpus $(BENCH_SIZE) $(BENCH_REPS) $(BENCH_CASES)

# make install [PREFIX=/usr/local] [DESTDIR=/tmp/stage]: the programs into PREFIX/bin, the
# manual pages into PREFIX/share/man, the README, copyright, changelog and example
# configuration into PREFIX/share/doc/paksift, and the example configuration also as
# PREFIX/etc/fido/paksift.cfg (/etc/fido/paksift.cfg for PREFIX=/usr).
PREFIX ?= /usr/local

.PHONY: dist install package
dist:
	@$(DEPS) build
	cmake --preset dist >/dev/null
	cmake --build --preset dist

install: dist
	DESTDIR="$(DESTDIR)" cmake --install build/dist --prefix "$(PREFIX)"

# make package: build/dist/paksift_VERSION_ARCH.deb, installed under /usr. It fails rather
# than make a package without its Depends line.
package: dist
	@$(DEPS) package
	cd build/dist && cpack -G DEB

clean:
	rm -rf build demo-run fuzz-corpus

# The libFuzzer targets (clang), each run for FUZZ_TIME seconds on its stored corpus and
# what it found before (fuzz-corpus/, kept between runs); findings land in
# fuzz-corpus/artifacts/ and end the run with a failure.
FUZZ_TIME ?= 60

.PHONY: fuzz
fuzz:
	@$(DEPS) fuzz
	cmake --preset fuzz >/dev/null
	cmake --build --preset fuzz
	@fuzz/run.sh build/fuzz $(FUZZ_TIME)

# The C++ sources against .clang-format: make format rewrites them, make format-check
# names the files that differ and fails.
SOURCES = $(shell git ls-files '*.cpp' '*.h')

.PHONY: format format-check
format:
	@$(DEPS) format
	clang-format -i $(SOURCES)

format-check:
	@$(DEPS) format
	@differ=$$(for f in $(SOURCES); do clang-format --dry-run -Werror "$$f" 2>/dev/null || echo "$$f"; done); \
	  if [ -n "$$differ" ]; then printf '%s differs from .clang-format\n' $$differ; exit 1; fi
