# Velnor: `make run` starts the player, `make test` runs every test, `make package` builds a .deb.
# Each installs what is missing.
BUILD ?= build
JOBS ?= $(shell nproc)
WERROR ?= OFF
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELNOR_WERROR=$(WERROR)

.PHONY: all deps deps-test configure build run test build-system-ffmpeg package fuzz bench clean

all: build

deps:
	scripts/install-deps.sh

deps-test:
	scripts/install-deps.sh --test

configure:
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)

build: deps configure
	cmake --build $(BUILD) -j$(JOBS)

run: build
	scripts/run.sh $(BUILD)

test: deps-test configure
	cmake --build $(BUILD) -j$(JOBS)
	cd $(BUILD) && ctest --output-on-failure --timeout 600

# The same FFmpeg-dependent targets against Debian's shared FFmpeg instead of the bundled lean build, so
# both ways of linking keep building. Their tests carry the ctest label "ffmpeg".
SYSTEM_BUILD ?= build-system
FFMPEG_TARGETS ?= ffmpeg_components_tests player_engine_tests velnor
build-system-ffmpeg: deps-test
	cmake -S . -B $(SYSTEM_BUILD) $(CMAKE_FLAGS) -DVELNOR_FFMPEG=system -DVELNOR_BUILD_TESTS=ON
	cmake --build $(SYSTEM_BUILD) -j$(JOBS) --target $(FFMPEG_TARGETS)
	cd $(SYSTEM_BUILD) && ctest --output-on-failure --timeout 600 -L '^ffmpeg$$'

# A Debian package of the program in $(BUILD): sudo apt install ./$(BUILD)/velnor_*.deb
package: deps configure
	cmake --build $(BUILD) -j$(JOBS) --target package

fuzz: deps-test
	tests/fuzz/run-fuzz.sh 600 $(BUILD)/fuzz
	tests/fuzz/run-fuzz.sh 300 $(BUILD)/fuzz-playlist playlist

bench: deps-test build
	bench/startup/run.sh $(BUILD)
	bench/playback/run.sh $(BUILD)
	bench/relay/run.sh $(BUILD)

clean:
	rm -rf $(BUILD) $(SYSTEM_BUILD)
