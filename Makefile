# The two commands of the README, and a few for developers.
#   make run    installs what building and running the program needs, builds the program and
#               its bundle alone, and starts it
#   make test   installs what the tests need too, builds everything (and the fuzz targets with
#               clang, compiled only), and runs every test
# BUILD_TYPE=asan builds with AddressSanitizer and UndefinedBehaviorSanitizer into build-asan/.
BUILD_TYPE ?= RelWithDebInfo
ifeq ($(BUILD_TYPE),asan)
BUILD_DIR ?= build-asan
CMAKE_BUILD_TYPE := Asan
else
BUILD_DIR ?= build
CMAKE_BUILD_TYPE := $(BUILD_TYPE)
endif
# nproc counts the cores this process may use (taskset included).
CORES := $(shell nproc)
JOBS ?= $(CORES)
# Most tests wait on servers and windows rather than compute: twice as many at once as there
# are cores keeps the cores busy.
TEST_JOBS ?= $(shell echo $$(( $(CORES) * 2 )))
CCACHE := $(if $(shell command -v ccache),-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
CONFIGURE = cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(CMAKE_BUILD_TYPE) $(CCACHE) >/dev/null
# make fuzz FUZZ_SECONDS=60 [FUZZ_TARGETS="ShotNameFuzz JsonRecordsFuzz"]: a clang build of the
# libFuzzer targets in fuzz/, each run that long; corpora and findings stay in build-fuzz/.
FUZZ_DIR ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_TARGETS ?=
FUZZ_CONFIGURE = cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
	-DYENDAR_FUZZ=ON $(CCACHE) >/dev/null
# make test compiles the fuzz targets as make fuzz does, in a build of their own at -O0 (what
# could break there is clang's reading of the code, not its optimiser).
FUZZ_CHECK_DIR ?= build-fuzz-check

.PHONY: deps test-deps program build fuzz-compile test test-under-load run bench gallery fuzz clean

deps:
	@scripts/install-deps

test-deps:
	@scripts/install-deps --tests

# The program and its bundle (build/Yendar/), nothing else.
program: deps
	@$(CONFIGURE)
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target yendar

build: test-deps
	@$(CONFIGURE)
	@cmake --build $(BUILD_DIR) -j $(JOBS)

fuzz-compile: test-deps
	@cmake -S . -B $(FUZZ_CHECK_DIR) -G Ninja -DCMAKE_BUILD_TYPE=FuzzCheck -DCMAKE_CXX_COMPILER=clang++ \
		-DYENDAR_FUZZ=ON $(CCACHE) >/dev/null
	@cmake --build $(FUZZ_CHECK_DIR) -j $(JOBS) --target fuzz_targets

test: build fuzz-compile
	@cd $(BUILD_DIR) && ctest --output-on-failure -j $(TEST_JOBS) --timeout 300

# The suite while every core is kept busy by other work: a busy machine must not fail a test.
test-under-load: build fuzz-compile
	@stress-ng --cpu $(CORES) --quiet & stress=$$!; \
		trap 'kill $$stress 2>/dev/null; wait $$stress 2>/dev/null' EXIT; \
		cd $(BUILD_DIR) && ctest --output-on-failure -j $(TEST_JOBS) --timeout 300

run: program
	@$(BUILD_DIR)/Yendar/yendar

bench: build
	@scripts/run-benchmarks $(BUILD_DIR)

# Every window in its states as PNG files under $(BUILD_DIR)/gallery, drawn under a private Xvfb.
gallery: build
	@rm -rf $(BUILD_DIR)/gallery
	@$(BUILD_DIR)/yendar-gallery $(BUILD_DIR)/gallery >/dev/null

fuzz: test-deps
	@$(FUZZ_CONFIGURE)
	@cmake --build $(FUZZ_DIR) -j $(JOBS) --target fuzz_targets
	@scripts/run-fuzzers $(FUZZ_DIR) $(FUZZ_SECONDS) $(FUZZ_TARGETS)

clean:
	rm -rf $(BUILD_DIR)
