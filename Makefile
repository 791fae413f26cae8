# The two commands of the project: `make test` and `make run`.
# Both first install what a fresh Debian machine lacks (tools/ensure-deps.sh).
#
# `make test` configures, builds and tests four builds in turn, each with every core:
#   build/plain    RelWithDebInfo, what `make run` runs
#   build/asan     AddressSanitizer + UndefinedBehaviorSanitizer, optimised (-O2), so that what
#                  an optimiser removes or reorders is checked too
#   build/release  Release (-O3), what a user of plain cmake gets
#   build/tsan     ThreadSanitizer
# In each, CTest runs every test on its own and every test binary once whole, shuffled and
# repeated. Warnings are errors in these builds (never for a user of plain cmake).
# `make test-<build>` does one of them.

JOBS ?= $(shell nproc)
BUILDS := plain asan release tsan

CONFIG := -G Ninja -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
CONFIG_plain   := -DCMAKE_BUILD_TYPE=RelWithDebInfo
CONFIG_asan    := -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMORVIK_SANITIZE=ON
CONFIG_release := -DCMAKE_BUILD_TYPE=Release
CONFIG_tsan    := -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMORVIK_TSAN=ON

ENV_asan := ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# die_after_fork=0: tests fork children of the multi-threaded test binaries (a child process
# reaper may still run in the parent), and some children start processes of their own.
ENV_tsan := TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:die_after_fork=0

.PHONY: test run deps build build-fuzz clean $(addprefix build-,$(BUILDS)) $(addprefix test-,$(BUILDS))

deps:
	@bash tools/ensure-deps.sh

# Configuring again is cheap and keeps an existing build directory on this file's options.
$(addprefix build-,$(BUILDS)): build-%: | deps
	cmake -S . -B build/$* $(CONFIG) $(CONFIG_$*)
	cmake --build build/$* -j $(JOBS)

$(addprefix test-,$(BUILDS)): test-%: build-%
	cd build/$* && $(ENV_$*) ctest --output-on-failure -j $(JOBS)

test: $(addprefix test-,$(BUILDS))

build: build-plain

# Builds only the tool, so that a first run does not wait for the tests and benchmarks.
run: | deps
	cmake -S . -B build/plain $(CONFIG) $(CONFIG_plain)
	cmake --build build/plain -j $(JOBS) --target morvik
	./build/plain/tool/morvik

# The libFuzzer targets (fuzz/README.md); not part of `make test`, whose builds replay their inputs.
build/fuzz/build.ninja: | deps
	CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMORVIK_FUZZ=ON

build-fuzz: build/fuzz/build.ninja
	cmake --build build/fuzz -j $(JOBS)

clean:
	rm -rf build
