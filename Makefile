# The two commands of the quick start, and the other jobs of the project.
#   make test    build everything and run every test
#   make demo    run the scanner on the bundled example inbound

PRESET ?= dev
BUILD = build/$(PRESET)

.PHONY: all build test demo asan bench clean

all: build

build:
	cmake --preset $(PRESET) >/dev/null
	cmake --build --preset $(PRESET)

test: build
	ctest --preset $(PRESET)

# The whole test suite under the address and undefined-behaviour sanitizers.
asan:
	$(MAKE) test PRESET=asan

demo: build
	@examples/demo.sh $(BUILD)

# A made-up inbound of BENCH_SIZE bytes (K, M or G) under build/release, made once and kept
# while the size stays the same, and each tool timed BENCH_REPS times against its
# reference. A paksift that does not build is left out. The micro-benchmarks are
# build/release/bench/micro_bench.
BENCH_SIZE ?= 100M
BENCH_REPS ?= 5

bench:
	cmake --preset release >/dev/null
	cmake --build --preset release --target make_corpus run_bench micro_bench paktrim pakview
	@cmake --build --preset release --target paksift || \
	  { rm -f build/release/src/scanner/paksift; echo "paksift did not build: its figures are left out"; }
	build/release/bench/run_bench build/release build/release/bench-corpus $(BENCH_SIZE) $(BENCH_REPS)

# make install [PREFIX=/usr/local] [DESTDIR=/tmp/stage]: the programs into PREFIX/bin, the
# manual pages into PREFIX/share/man, the example configuration into
# PREFIX/share/doc/paksift/examples.
PREFIX ?= /usr/local

.PHONY: dist install package
dist:
	cmake --preset dist >/dev/null
	cmake --build --preset dist

install: dist
	DESTDIR="$(DESTDIR)" cmake --install build/dist --prefix "$(PREFIX)"

# make package: build/dist/paksift_VERSION_ARCH.deb, installed under /usr.
package: dist
	cd build/dist && cpack -G DEB

clean:
	rm -rf build demo-run fuzz-corpus

# The libFuzzer targets (clang), each run for FUZZ_TIME seconds on its stored corpus and
# what it found before (fuzz-corpus/, kept between runs); findings land in
# fuzz-corpus/artifacts/ and end the run with a failure.
FUZZ_TIME ?= 60

.PHONY: fuzz
fuzz:
	cmake --preset fuzz >/dev/null
	cmake --build --preset fuzz
	@fuzz/run.sh build/fuzz $(FUZZ_TIME)
