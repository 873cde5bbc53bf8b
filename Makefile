# Velnor: `make run` starts the player, `make test` runs every test, `make package` builds a .deb.
# Each installs what is missing.
BUILD ?= build
JOBS ?= $(shell nproc)
WERROR ?= OFF
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELNOR_WERROR=$(WERROR)
# Second build directories for the sanitizer runs of the engine's tests.
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
# Paths under the build directory's tests/; the targets are their file names.
SANITIZER_TESTS = engine/player_engine_tests engine/engine_playlist_tests player/player_tests \
  stations/stations_tests
SANITIZER_SUPP = $(CURDIR)/tests/sanitizers

.PHONY: all deps deps-test configure build run test asan build-system-ffmpeg package test-package-releases fuzz bench soak tsan clean

all: build

deps:
	scripts/install-deps.sh

deps-test:
	scripts/install-deps.sh --test

configure:
	scripts/stage.sh configure cmake -S . -B $(BUILD) $(CMAKE_FLAGS)

build: deps configure
	cmake --build $(BUILD) -j$(JOBS)

run: build
	scripts/run.sh $(BUILD)

# Tests run TEST_JOBS at a time: most wait on real-time streams, and those that share a resource (the
# fixed ports of the end-to-end stand-ins, the package tree) carry a ctest RESOURCE_LOCK.
TEST_JOBS ?= 3
test: deps-test configure
	scripts/stage.sh build cmake --build $(BUILD) -j$(JOBS)
	cd $(BUILD) && $(CURDIR)/scripts/stage.sh tests ctest --output-on-failure --timeout 600 -j$(TEST_JOBS)
	scripts/stage.sh asan $(MAKE) --no-print-directory asan

# The engine and the player's state machine under AddressSanitizer and UBSan: the first finding
# ends the run; leaks count.
asan: deps-test
	cmake -S . -B $(ASAN_BUILD) $(CMAKE_FLAGS) -DVELNOR_SANITIZE=address,undefined
	cmake --build $(ASAN_BUILD) -j$(JOBS) --target velnor_player $(notdir $(SANITIZER_TESTS))
	for t in $(SANITIZER_TESTS); do \
	  ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:abort_on_error=0 \
	  LSAN_OPTIONS=suppressions=$(SANITIZER_SUPP)/lsan.supp:print_suppressions=0 \
	  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
	  $(ASAN_BUILD)/tests/$$t || exit 1; done

# The tree against Debian's shared FFmpeg instead of the bundled lean build, so both ways of linking
# keep building. The FFmpeg-dependent tests carry the ctest label "ffmpeg" and run again; the Debian package a
# distribution packager builds this way is checked here too (label "package").
SYSTEM_BUILD ?= build-system
# Everything: the package test's cpack installs the whole tree and would otherwise build the rest itself,
# inside its own time-out.
FFMPEG_TARGETS ?= all
build-system-ffmpeg: deps-test
	scripts/stage.sh system-ffmpeg-configure cmake -S . -B $(SYSTEM_BUILD) $(CMAKE_FLAGS) -DVELNOR_FFMPEG=system \
	  -DVELNOR_BUILD_TESTS=ON
	scripts/stage.sh system-ffmpeg-build cmake --build $(SYSTEM_BUILD) -j$(JOBS) --target $(FFMPEG_TARGETS)
	cd $(SYSTEM_BUILD) && $(CURDIR)/scripts/stage.sh system-ffmpeg-tests \
	  ctest --output-on-failure --timeout 600 -j$(TEST_JOBS) -L '^(ffmpeg|package)$$'

# The Debian package listeners install, with the lean FFmpeg inside; one .deb for Debian 12 and 13:
# sudo apt install ./$(PACKAGE_BUILD)/velnor_*.deb
PACKAGE_BUILD ?= build-package
package: deps
	cmake -S . -B $(PACKAGE_BUILD) $(CMAKE_FLAGS) -DVELNOR_FFMPEG=bundled -DVELNOR_BUILD_TESTS=OFF
	cmake --build $(PACKAGE_BUILD) -j$(JOBS) --target package

# That package installed with apt into fresh Debian 12 and 13 roots and run there (needs root; the
# roots are made once by debootstrap and kept in /var/cache/velnor-test-roots). `make test` runs it too.
test-package-releases: deps-test configure
	cmake --build $(BUILD) -j$(JOBS)
	cd $(BUILD) && ctest --output-on-failure -R '^package_releases$$'

fuzz: deps-test
	tests/fuzz/run-fuzz.sh 600 $(BUILD)/fuzz
	tests/fuzz/run-fuzz.sh 300 $(BUILD)/fuzz-playlist playlist

bench: deps-test build
	bench/startup/run.sh $(BUILD)
	bench/playback/run.sh $(BUILD)
	bench/wakeups/run.sh $(BUILD)
	bench/relay/run.sh $(BUILD)
	bench/hostile/run.sh $(BUILD)

# Half an hour of retunes and reconnects (SOAK_MINUTES shortens it).
soak: deps-test build
	bench/playback/soak.sh $(BUILD)
	bench/hls/soak.sh $(BUILD)

# The same tests under ThreadSanitizer; every race is listed, any makes the run fail.
tsan: deps-test
	cmake -S . -B $(TSAN_BUILD) $(CMAKE_FLAGS) -DVELNOR_SANITIZE=thread
	cmake --build $(TSAN_BUILD) -j$(JOBS) --target $(notdir $(SANITIZER_TESTS))
	for t in $(SANITIZER_TESTS); do \
	  TSAN_OPTIONS=halt_on_error=0:second_deadlock_stack=1:suppressions=$(SANITIZER_SUPP)/tsan.supp \
	  $(TSAN_BUILD)/tests/$$t || exit 1; done

clean:
	rm -rf $(BUILD) $(SYSTEM_BUILD) $(PACKAGE_BUILD) $(ASAN_BUILD) $(TSAN_BUILD)
