# The two commands: `make run` and `make test`. Both bring the machine up to date first.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)

.PHONY: setup run test test-native test-frontend bench fuzz

setup:
	scripts/setup

run: setup
	$(BUILD_DIR)/src/app/qeb-ii

test: setup
	scripts/test

test-native:
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)

test-frontend:
	pnpm -r --if-present check
	pnpm -r --if-present test

bench: setup
	scripts/bench

# Every fuzz target for FUZZ_SECONDS each (default 300) in the clang build build-fuzz/.
fuzz: setup
	scripts/fuzz
