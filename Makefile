# The two commands of the project: `make test` and `make run`.
# Both first install what a fresh Debian machine lacks (tools/ensure-deps.sh).

JOBS ?= $(shell nproc)
PLAIN := build/plain
ASAN  := build/asan
FUZZ  := build/fuzz

.PHONY: test run deps build build-asan build-fuzz clean

deps:
	@bash tools/ensure-deps.sh

$(PLAIN)/build.ninja: | deps
	cmake -S . -B $(PLAIN) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

$(ASAN)/build.ninja: | deps
	cmake -S . -B $(ASAN) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DMORVIK_SANITIZE=ON

build: $(PLAIN)/build.ninja
	cmake --build $(PLAIN) -j $(JOBS)

build-asan: $(ASAN)/build.ninja
	cmake --build $(ASAN) -j $(JOBS)

# The libFuzzer targets (fuzz/README.md); not part of `make test`, whose builds replay their inputs.
$(FUZZ)/build.ninja: | deps
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMORVIK_FUZZ=ON

build-fuzz: $(FUZZ)/build.ninja
	cmake --build $(FUZZ) -j $(JOBS)

test: build build-asan
	cd $(PLAIN) && ctest --output-on-failure -j $(JOBS)
	cd $(ASAN) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
		ctest --output-on-failure -j $(JOBS)

run: build
	./$(PLAIN)/tool/morvik

clean:
	rm -rf build
