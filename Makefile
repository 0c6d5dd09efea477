# Two entry points: `make run` builds and starts Corvatel, `make test` builds and
# runs the whole suite in four passes: plain (each GoogleTest binary also once
# whole in a shuffled order), under AddressSanitizer and
# UndefinedBehaviorSanitizer, under ThreadSanitizer, and a short run of every
# fuzz target. Both install missing Debian packages first. `make fuzz` runs the
# fuzz targets long (FUZZ_TIME seconds each).

JOBS ?= $(shell nproc)
BUILD_DIR ?= build
SANITIZE_DIR ?= build-sanitize
TSAN_DIR ?= build-tsan
FUZZ_DIR ?= build-fuzz
FUZZ_TIME ?= 600
ARGS ?=

# Our own builds treat warnings as errors; a plain cmake build does not.
CONFIGURE = cmake -S . -DCORVATEL_WERROR=ON

# One target at a time, also under `make -j`: the package setup (apt-get) runs
# once before any build, and the passes do not compete for the two cores or
# disturb each other's timing. Each build and each ctest runs $(JOBS) jobs itself.
.NOTPARALLEL:

.PHONY: run test test-plain test-sanitize test-tsan test-fuzz build build-sanitize build-tsan \
	build-fuzz fuzz configure setup bench clean

setup:
	@bash scripts/setup.sh

configure: setup
	@$(CONFIGURE) -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

build-sanitize: setup
	@$(CONFIGURE) -B $(SANITIZE_DIR) -DCMAKE_BUILD_TYPE=Debug -DCORVATEL_SANITIZE=ON -DCORVATEL_BENCH=OFF >/dev/null
	@cmake --build $(SANITIZE_DIR) -j $(JOBS)

build-tsan: setup
	@$(CONFIGURE) -B $(TSAN_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVATEL_TSAN=ON -DCORVATEL_BENCH=OFF >/dev/null
	@cmake --build $(TSAN_DIR) -j $(JOBS)

# The fuzz targets need clang and libFuzzer, whatever compiler the other builds use.
build-fuzz: setup
	@CC=clang CXX=clang++ $(CONFIGURE) -B $(FUZZ_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVATEL_FUZZ=ON >/dev/null
	@cmake --build $(FUZZ_DIR) -j $(JOBS)

# The program alone: no tests, no benchmarks.
run: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target corvatel
	./$(BUILD_DIR)/corvatel $(ARGS)

# The suite runs in a network namespace of its own: nothing it starts can reach
# the machine's real network, whatever a test does.
test: test-plain test-sanitize test-tsan test-fuzz

test-plain: build
	bash scripts/isolated.sh ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)

# The shuffled whole-binary runs belong to the plain pass only.
test-sanitize: build-sanitize
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	bash scripts/isolated.sh ctest --test-dir $(SANITIZE_DIR) --output-on-failure -j $(JOBS) -LE shuffled

# Unit, process and lab tests under ThreadSanitizer (the terminal tests add no
# threads of their own). Every instrumented process, test binaries and the
# programs they start alike, writes its reports into $(TSAN_DIR)/races; the
# pass fails when any report is there, after printing one of each kind.
TSAN_REPORTS = $(abspath $(TSAN_DIR))/races
test-tsan: build-tsan
	@rm -rf $(TSAN_REPORTS) && mkdir -p $(TSAN_REPORTS)
	TSAN_OPTIONS=log_path=$(TSAN_REPORTS)/report:second_deadlock_stack=1 \
	bash scripts/isolated.sh ctest --test-dir $(TSAN_DIR) --output-on-failure -j $(JOBS) -LE 'shuffled|terminal'; \
	status=$$?; bash scripts/tsan_reports.sh $(TSAN_REPORTS) && exit $$status

# Each fuzz target over its seed corpus and a few thousand inputs more.
test-fuzz: build-fuzz
	bash scripts/isolated.sh ctest --test-dir $(FUZZ_DIR) --output-on-failure -j $(JOBS)

# Each fuzz target for FUZZ_TIME seconds, one after the other; the corpus they
# grow stays in $(FUZZ_DIR)/fuzz-work/ for the next run.
fuzz: build-fuzz
	@for program in $(FUZZ_DIR)/tests/fuzz/*_fuzzer; do \
	  name=$$(basename $$program _fuzzer); echo "== $$name: $(FUZZ_TIME) s"; \
	  bash scripts/isolated.sh bash scripts/fuzz.sh $$program tests/fuzz/corpus/$$name \
	    $(FUZZ_DIR)/fuzz-work/$$name -max_total_time=$(FUZZ_TIME) || exit 1; \
	done

# Some benchmarks send datagrams over loopback: only in a namespace of their own.
bench: build
	@for b in $(BUILD_DIR)/bench_*; do [ -x "$$b" ] && bash scripts/isolated.sh "$$b"; done

clean:
	rm -rf $(BUILD_DIR) $(SANITIZE_DIR) $(TSAN_DIR) $(FUZZ_DIR)
