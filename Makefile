# The two commands of the quick start, and the other jobs of the project.
#   make test    build everything and run every test
#   make demo    run the scanner on the bundled example inbound

PRESET ?= dev
BUILD = build/$(PRESET)

.PHONY: all build test demo asan clean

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

clean:
	rm -rf build demo-run
