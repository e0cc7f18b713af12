# Set-up and everyday commands. `make run` and `make test` work on a fresh Debian 12 machine.
BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
PACKAGES := qt6-base-dev qt6-base-dev-tools libgl-dev fonts-liberation cmake ninja-build g++ \
            libbenchmark-dev libhwy-dev xvfb xauth acl attr clang-format libicu-dev unicode-data \
            exfat-fuse exfatprogs fusefat dosfstools strace fuse3 sshfs openssh-server openssh-client rclone bc python3-html5lib
SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)
CTEST_JOBS ?= $(shell nproc)

.PHONY: all deps configure build run test asan asan-core fuzz format-check package windows windows-test clean

all: build

deps:
	@missing=""; for p in $(PACKAGES); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q "install ok installed" || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "Installing:$$missing"; \
	  $(SUDO) apt-get update && \
	  DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y --no-install-recommends $$missing; \
	fi

configure: deps
	@[ -f $(BUILD_DIR)/build.ninja ] || cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE)

build: configure
	cmake --build $(BUILD_DIR)

run: build
	$(BUILD_DIR)/bin/orvalune

test: build
	cd $(BUILD_DIR) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(CTEST_JOBS)

# The whole suite under AddressSanitizer and UndefinedBehaviorSanitizer.
asan: deps
	cmake --preset asan
	cmake --build --preset asan
	ctest --preset asan -j $(CTEST_JOBS)

# Only the libraries that handle users' files, for CI runs with little time left.
ASAN_CORE_TESTS := conversion_tests conversion_encoding_tests conversion_cli_tests conversion_names_tests tst_folders tst_folders_portable tst_files tst_jobrules \
                   tst_common tst_scramble tst_reliability
asan-core: deps
	cmake --preset asan
	cmake --build --preset asan --target orvalune-cli $(ASAN_CORE_TESTS)
	ctest --preset asan -j $(CTEST_JOBS) -R '^($(subst $(eval) ,|,$(ASAN_CORE_TESTS)))$$'

# The fuzz targets (clang, with sanitizers): each replays its corpus and regressions, then fuzzes FUZZ_SECONDS.
FUZZ_SECONDS ?= 60
fuzz: deps
	@for p in clang libclang-rt-14-dev; do dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q "install ok installed" || \
	  { $(SUDO) apt-get update && DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y --no-install-recommends clang libclang-rt-14-dev; break; }; done
	FUZZ_SECONDS=$(FUZZ_SECONDS) tests/fuzz/replay.sh

# Every tracked C++ file as .clang-format would leave it; lists what differs and fails if anything does.
format-check: deps
	git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror

package: build
	@command -v dpkg-shlibdeps >/dev/null && command -v file >/dev/null || { $(SUDO) apt-get update && \
	  DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y --no-install-recommends dpkg-dev file; }
	cd $(BUILD_DIR) && cpack -G DEB

# Windows: Qt and ICU cross-built once from Debian's sources (about an hour the first time, cached under
# ~/.cache/orvalune), then the programs, the zip and the installer in build-windows/.
WINDOWS_BUILD_DIR ?= build-windows
VERSION := $(shell grep -m1 -o 'Orvalune VERSION [0-9.]*' CMakeLists.txt | cut -d' ' -f3)
windows:
	@prefix=$$(tools/windows/toolchain.sh) && \
	cmake -S . -B $(WINDOWS_BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/tools/windows/mingw-toolchain.cmake -DORVALUNE_WINDOWS_PREFIX=$$prefix \
	  -DCMAKE_PREFIX_PATH=$$prefix -DQT_HOST_PATH=/usr -DORVALUNE_BUILD_BENCH=OFF \
	  -DCMAKE_CROSSCOMPILING_EMULATOR=$(CURDIR)/tools/windows/wine-run.sh \
	  -DORVALUNE_LINUX_CLI=$(CURDIR)/$(BUILD_DIR)/bin/orvalune-cli >/dev/null && \
	cmake --build $(WINDOWS_BUILD_DIR) --target orvalune orvalune-cli && \
	tools/windows/package.sh $(WINDOWS_BUILD_DIR) $$prefix $(VERSION)

# The test programs built for Windows, run under wine, and orvalune-cli.exe compared with the Linux orvalune-cli.
windows-test: windows configure
	cmake --build $(BUILD_DIR) --target orvalune-cli
	cmake --build $(WINDOWS_BUILD_DIR)
	cd $(WINDOWS_BUILD_DIR) && ORVALUNE_WINDOWS_PREFIX=$$(../tools/windows/toolchain.sh) QT_QPA_PLATFORM=offscreen \
	  ctest --output-on-failure -j $(CTEST_JOBS)

clean:
	rm -rf $(BUILD_DIR) build-asan $(WINDOWS_BUILD_DIR)
