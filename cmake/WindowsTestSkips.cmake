# Tests of the Linux build that the Windows build leaves out, each for a
# reason of the platform (the Windows behaviour has tests of its own in the
# *_windows_test.cpp files).

# The components whose test programs are built and run on Windows so far.
# The others' tests still write POSIX path texts ("/cfg/x.toml"; the
# in-memory filesystem follows the host's path rules, and a path without a
# drive is not absolute on Windows) and are brought over one by one, their
# paths written through testsupport::HostPath (tests/support/hostpath.h).
set(GORVIK_WINDOWS_TEST_COMPONENTS
    base sys platform digest httpclient archive testsupport
    cli configdiff tomlx version registry engines engines_common engines_overrides discover namedfile profilemgr
    iwads wadfile initflow upstream prompt wads_source_local profiles migrate
    statusbar engines_gzdoom config wadmeta manifest httpauth)
list(APPEND GORVIK_WINDOWS_TEST_COMPONENTS selfupdate)  # the Windows swap (swap_windows_test.cpp)

# Test files that do not build for Windows.
set(GORVIK_WINDOWS_POSIX_TEST_FILES
    dsda_engine_test.cpp  # sets the process environment with setenv
)

# Test cases (GoogleTest patterns, ":"-separated) left out per test program:
# GORVIK_WINDOWS_SKIP_<component>.
# POSIX paths and texts in the expectations, sh and sleep as programs:
# (MemFS takes the host's path rules, so its POSIX-path tests stall on Windows.)
set(GORVIK_WINDOWS_SKIP_sys "FS.MemFSBehavesLikeTheOS:FS.MemFSInjectedFailure:FS.OSFS:Filepath.Lexical:Exec.RealProcess:Exec.OwnGroupTakesDownWhatTheProcessLeftBehind")
# Linux directories, the Linux platform and dlopen's error texts:
set(GORVIK_WINDOWS_SKIP_platform
    "NewPaths.XDGAndFallbacks:Detect.LinuxBuild:SharedLibrary.MissingLibraryOrSymbolIsAClearError:LoadOnce.OneLoadSharedByConcurrentCallers")
# The test archive builder's writer crashes in libarchive's zip header code in
# the static Windows build (reading is not affected; archive_windows_test.cpp
# reads archives made by other tools):
set(GORVIK_WINDOWS_SKIP_archive "Unzip.*:UntarGz.*:UntarXZ.*:FlattenSingleSubdir.*:Limits.*:SevenZip.*")
# File modes: Windows keeps no permission bits.
set(GORVIK_WINDOWS_SKIP_config "ConfigSave.RealFilesystem")
# A directory symlink made by the test (Wine follows it differently when the
# file is opened through it):
set(GORVIK_WINDOWS_SKIP_iwads "IWADsOS.ImportingTheStoredCopyKeepsIt")
# The expected error texts still hold POSIX paths:
set(GORVIK_WINDOWS_SKIP_profiles "Save.FailuresComeBackUnchanged")
