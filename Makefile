# The two commands of the README, and a few for developers.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)

.PHONY: deps build test run bench gallery clean

deps:
	@scripts/install-deps

build: deps
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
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

clean:
	rm -rf $(BUILD_DIR)
