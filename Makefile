# Convenience targets; the build itself is CMake.
BUILD ?= build
JOBS ?= $(shell nproc)
# CI runs no benchmark: it builds with BENCH=OFF.
BENCH ?= ON

.PHONY: deps configure build run test asan tsan bench clean

deps:
	sh scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOLVANE_BENCH=$(BENCH)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

run: build
	sh scripts/run-demo.sh $(BUILD)

test: build
	sh scripts/run-ctest.sh $(BUILD) --output-on-failure -j $(JOBS) --timeout 300

asan: deps
	sh scripts/sanitize-address.sh

tsan: deps
	sh scripts/sanitize-threads.sh

bench: build
	sh bench/run.sh $(BUILD)

clean:
	rm -rf $(BUILD) build-asan build-tsan
