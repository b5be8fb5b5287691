# The two commands of the README, and a few for developers.
# BUILD_TYPE=asan builds with AddressSanitizer and UndefinedBehaviorSanitizer into build-asan/.
BUILD_TYPE ?= RelWithDebInfo
ifeq ($(BUILD_TYPE),asan)
BUILD_DIR ?= build-asan
CMAKE_BUILD_TYPE := Asan
else
BUILD_DIR ?= build
CMAKE_BUILD_TYPE := $(BUILD_TYPE)
endif
JOBS ?= $(shell nproc)
CCACHE := $(if $(shell command -v ccache),-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
# make fuzz FUZZ_SECONDS=60 [FUZZ_TARGETS="shot_name json_records"]: a clang build of the
# libFuzzer targets in fuzz/, each run that long; corpora and findings stay in build-fuzz/.
FUZZ_DIR ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_TARGETS ?=

.PHONY: deps build test run bench gallery fuzz clean

deps:
	@scripts/install-deps

build: deps
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(CMAKE_BUILD_TYPE) $(CCACHE) >/dev/null
	@cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	@cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS) --timeout 300

run: build
	@$(BUILD_DIR)/Yendar/yendar

bench: build
	@scripts/run-benchmarks $(BUILD_DIR)

# Every window in its states as PNG files under $(BUILD_DIR)/gallery, drawn under a private Xvfb.
gallery: build
	@rm -rf $(BUILD_DIR)/gallery
	@$(BUILD_DIR)/yendar-gallery $(BUILD_DIR)/gallery >/dev/null

fuzz: deps
	@cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
		-DYENDAR_FUZZ=ON $(CCACHE) >/dev/null
	@cmake --build $(FUZZ_DIR) -j $(JOBS) --target fuzz_targets
	@scripts/run-fuzzers $(FUZZ_DIR) $(FUZZ_SECONDS) $(FUZZ_TARGETS)

clean:
	rm -rf $(BUILD_DIR)
