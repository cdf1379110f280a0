# Convenience targets; the build itself is CMake.
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: deps configure build run test asan tsan bench clean

deps:
	sh scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: configure
	cmake --build $(BUILD) -j $(JOBS)

run: build
	sh scripts/run-demo.sh $(BUILD)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 300

asan: deps
	cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DTOLVANE_ASAN=ON
	cmake --build build-asan -j $(JOBS)
	cd build-asan && ctest --output-on-failure -j $(JOBS) -L sanitize --timeout 300

tsan: deps
	cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=Debug -DTOLVANE_TSAN=ON
	cmake --build build-tsan -j $(JOBS)
	TSAN_OPTIONS=ignore_noninstrumented_modules=1:suppressions=$(CURDIR)/scripts/tsan-qt.supp sh -c "cd build-tsan && ctest --output-on-failure -j $(JOBS) --timeout 600"

bench: build
	sh bench/run.sh $(BUILD)

clean:
	rm -rf $(BUILD) build-asan build-tsan
