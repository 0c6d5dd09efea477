# Two entry points: `make run` builds and starts Corvatel, `make test` builds and
# runs the whole suite twice (plain, then under AddressSanitizer and
# UndefinedBehaviorSanitizer). Both install missing Debian packages first.

JOBS ?= $(shell nproc)
BUILD_DIR ?= build
SANITIZE_DIR ?= build-sanitize
ARGS ?=

# Our own builds treat warnings as errors; a plain cmake build does not.
CONFIGURE = cmake -S . -DCORVATEL_WERROR=ON

# One target at a time, also under `make -j`: the package setup (apt-get) runs
# once before any build, and the passes do not compete for the two cores or
# disturb each other's timing. Each build and each ctest runs $(JOBS) jobs itself.
.NOTPARALLEL:

.PHONY: run test test-plain test-sanitize build build-sanitize configure setup bench clean

setup:
	@bash scripts/setup.sh

configure: setup
	@$(CONFIGURE) -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

build-sanitize: setup
	@$(CONFIGURE) -B $(SANITIZE_DIR) -DCMAKE_BUILD_TYPE=Debug -DCORVATEL_SANITIZE=ON -DCORVATEL_BENCH=OFF >/dev/null
	@cmake --build $(SANITIZE_DIR) -j $(JOBS)

# The program alone: no tests, no benchmarks.
run: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target corvatel
	./$(BUILD_DIR)/corvatel $(ARGS)

# The suite runs in a network namespace of its own: nothing it starts can reach
# the machine's real network, whatever a test does.
test: test-plain test-sanitize

test-plain: build
	bash scripts/isolated.sh ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)

test-sanitize: build-sanitize
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	bash scripts/isolated.sh ctest --test-dir $(SANITIZE_DIR) --output-on-failure -j $(JOBS)

bench: build
	@for b in $(BUILD_DIR)/bench_*; do [ -x "$$b" ] && "$$b"; done

clean:
	rm -rf $(BUILD_DIR) $(SANITIZE_DIR)
