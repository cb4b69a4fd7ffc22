# make run   build the interpreter (release) and start it; extra arguments: make run ARGS='/x demo'
# make test  build and run every test
# make bench build and run the benchmarks
# make asan  build with AddressSanitizer and UndefinedBehaviorSanitizer (in build-asan) and
#            run every test there
# The build shows only warnings and errors; VERBOSE=1 shows all of its output.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
QUIET := $(if $(VERBOSE),,>/dev/null)

ASAN_BUILD ?= build-asan

.PHONY: all configure build run test bench asan clean
all: build

configure:
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(QUIET)

build: configure
	@cmake --build $(BUILD) -j $(JOBS) $(QUIET)

# Only the interpreter, not the tests and tools: the first run comes soon.
run: configure
	@cmake --build $(BUILD) -j $(JOBS) --target qult $(QUIET)
	@./$(BUILD)/qult $(ARGS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

bench: build
	@# the side-by-side figures of bench_classic want gforth-fast (Debian's gforth)
	@command -v gforth-fast >/dev/null 2>&1 || [ "$$(id -u)" != 0 ] || \
	  apt-get install -y -qq gforth >/dev/null 2>&1 || true
	cmake --build $(BUILD) --target benchmarks -j $(JOBS)
	@for b in $(BUILD)/bench/bench_*; do [ -x "$$b" ] && "$$b"; done

asan:
	@cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQULT_SANITIZE=ON $(QUIET)
	@cmake --build $(ASAN_BUILD) -j $(JOBS) $(QUIET)
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)
