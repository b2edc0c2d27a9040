# Tests of the Linux build that the Windows build leaves out, each for a
# reason of the platform (the Windows behaviour has tests of its own in the
# *_windows_test.cpp files).

# The components whose test programs are built and run on Windows: all of
# them. Test paths are written through testsupport::HostPath
# (tests/support/hostpath.h): the in-memory filesystem follows the host's path
# rules, and a path without a drive is not absolute on Windows. Test files that
# include the catalog stand-in (it signs with OpenSSL) are left out by
# cmake/Component.cmake, which leaves recommended and selfupdate without tests
# here for now.
set(GORVIK_WINDOWS_TEST_COMPONENTS
    base sys platform digest httpclient archive testsupport
    cli configdiff tomlx version registry engines engines_common engines_overrides discover namedfile profilemgr
    iwads wadfile initflow upstream prompt wads_source_local profiles migrate
    statusbar engines_gzdoom config wadmeta manifest httpauth
    cmd play_doomwiki download dynlib engines_dsda engines_github fsutil installer iwads_freedoom launcher
    quietplasma recommended resetflow selfupdate sessions state wads wads_inspect play play_wiring
    wads_source wads_source_http wads_source_idgames idgames)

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
set(GORVIK_WINDOWS_SKIP_dynlib "SharedLibrary.MissingLibraryOrSymbolIsAClearError:LoadOnce.OneLoadSharedByConcurrentCallers")
# File modes on a real disk: Windows keeps no permission bits.
set(GORVIK_WINDOWS_SKIP_config "ConfigSave.RealFilesystem")
set(GORVIK_WINDOWS_SKIP_fsutil "WriteFileAtomic.RealFilesystem")
# An engine that is a file with execute bits; on Windows an engine is a PE
# ".exe" (sys tests and the black-box suite link one there):
set(GORVIK_WINDOWS_SKIP_installer
    "Link.AsksTheBinaryAndRecordsItApartFromGorviksOwnDirectory:Link.VersionComesFromTheBinaryElseTheFlagElseAnError:Link.RefusesWhatIsNotAnExecutableFile:RefreshLinked.*:Install.NeverOverALinkedVersion")
# DSDA-Doom's Linux release assets (an AppImage, ELF binaries); the Windows
# build installs the Windows zip:
set(GORVIK_WINDOWS_SKIP_engines_dsda "DSDAInstall.*")
# A directory symlink made by the test (Wine follows it differently when the
# file is opened through it):
set(GORVIK_WINDOWS_SKIP_iwads "IWADsOS.ImportingTheStoredCopyKeepsIt")
# The expected error texts still hold POSIX paths:
set(GORVIK_WINDOWS_SKIP_profiles "Save.FailuresComeBackUnchanged")

