; The Windows setup program setup-Noravel.exe, made by Debian's makensis:
;
;   makensis -DVERSION=2.0 -DPROGRAM_DIR=<program folder> -DOUTFILE=<setup-Noravel.exe> \
;            -DICON=<noravel.ico> -DFILES=<files.nsh> noravel.nsi
;
; FILES names a list build.sh makes of what PROGRAM_DIR lays in the program
; folder (UninstallFile and UninstallFolder lines): the uninstaller removes
; those and nothing else, so that an installation into a folder that held
; other files takes none of them along.
; PROGRAM_DIR is the laid-out program folder of the Windows build (the two
; programs, their DLLs and Qt plugins, the skin files and the fonts, and the
; initial database DGBH.skn). The programs go to the Program Files folder,
; which ordinary accounts cannot change; the clinic's data (DGBH.skn and
; Back\) to a data folder every account of the computer may read and write,
; laid out only where it holds no DGBH.skn: neither an installation nor an
; update ever replaces the clinic's database, and the uninstaller keeps it.
; /S installs without a window (the updater starts it so); the exit code is
; 0 only when everything is installed. The data folder is the one the
; programs look for (core/common/FoldersWindows.cpp): ProgramData\Noravel.

Unicode true
; A 64-bit setup program, as the programs it installs (and Wine's wine64 runs it).
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel admin
SetCompressor /SOLID lzma

!include "LogicLib.nsh"
!include "x64.nsh"

!ifndef VERSION
  !error "VERSION (major.minor) is missing"
!endif
!ifndef PROGRAM_DIR
  !error "PROGRAM_DIR (the laid-out program folder) is missing"
!endif
!ifndef ICON
  !error "ICON (the programs' .ico) is missing"
!endif
!ifndef FILES
  !error "FILES (the list of the program folder's files) is missing"
!endif
!ifndef OUTFILE
  !define OUTFILE "setup-Noravel.exe"
!endif

!define PRODUCT "Noravel"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Noravel"

Name "${PRODUCT} ${VERSION}"
Icon "${ICON}"
UninstallIcon "${ICON}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${PRODUCT}"
ShowInstDetails show
ShowUninstDetails show
VIProductVersion "${VERSION}.0.0"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "${PRODUCT} setup"
VIAddVersionKey "LegalCopyright" "${PRODUCT}"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Var DataDir

Function .onInit
  ${IfNot} ${RunningX64}
    MessageBox MB_ICONSTOP "${PRODUCT} needs 64-bit Windows." /SD IDOK
    SetErrorLevel 3
    Abort
  ${EndIf}
  SetRegView 64
  SetShellVarContext all
  ; The folder of an earlier installation is the one updated.
  ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $0 != ""
    StrCpy $INSTDIR $0
  ${EndIf}
FunctionEnd

; Replaces a program file that may be running (the updater waits for this
; setup while its own file is replaced): Windows lets a running program's
; file be renamed, not written, so the old file steps aside first and is
; removed now or, while it still runs, at the next restart.
!macro ReplaceProgram NAME
  Delete "$INSTDIR\${NAME}.old"
  ${If} ${FileExists} "$INSTDIR\${NAME}"
    Rename "$INSTDIR\${NAME}" "$INSTDIR\${NAME}.old"
  ${EndIf}
  ClearErrors
  File "${PROGRAM_DIR}\${NAME}"
  ${If} ${Errors}
    SetErrorLevel 2
    Abort "${NAME} could not be written."
  ${EndIf}
  Delete /REBOOTOK "$INSTDIR\${NAME}.old"
!macroend

Section "Noravel"
  SetOverwrite on
  SetOutPath "$INSTDIR"
  ; Everything but the programs and the clinic's data: DLLs, plugins, skins, fonts.
  ClearErrors
  File /r /x "Noravel.exe" /x "Noravelupdate.exe" /x "DGBH.skn" /x "Back" "${PROGRAM_DIR}\*"
  ${If} ${Errors}
    SetErrorLevel 2
    Abort "The program's files could not be written."
  ${EndIf}
  ; The main program before the updater, so that a setup stopped half way
  ; never leaves an updater newer than the main program.
  !insertmacro ReplaceProgram "Noravel.exe"
  !insertmacro ReplaceProgram "Noravelupdate.exe"

  ; The clinic's data folder, for every account of the computer.
  StrCpy $DataDir "$APPDATA\${PRODUCT}"
  CreateDirectory "$DataDir\Back"
  ${IfNot} ${FileExists} "$DataDir\DGBH.skn"
    SetOutPath "$DataDir"
    File "${PROGRAM_DIR}\DGBH.skn"
    SetOutPath "$INSTDIR"
  ${EndIf}
  ; Users (S-1-5-32-545) may change what is in it, and what is made there later.
  nsExec::ExecToLog '"$SYSDIR\icacls.exe" "$DataDir" /grant *S-1-5-32-545:(OI)(CI)M /T /Q'
  Pop $0

  CreateShortCut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\Noravel.exe" "" "$INSTDIR\Noravel.exe" 0
  WriteUninstaller "$INSTDIR\uninstall.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\Noravel.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Function un.onInit
  SetRegView 64
  SetShellVarContext all
FunctionEnd

!macro UninstallFile NAME
  Delete /REBOOTOK "$INSTDIR\${NAME}"
!macroend
!macro UninstallFolder NAME
  RMDir "$INSTDIR\${NAME}"
!macroend

; The programs go, file by file as the setup laid them; the clinic's data
; folder stays as it is, and so does anything else found in the program
; folder (the folder itself goes only when nothing is left in it).
Section "Uninstall"
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  !include "${FILES}"
  Delete /REBOOTOK "$INSTDIR\Noravel.exe.old"
  Delete /REBOOTOK "$INSTDIR\Noravelupdate.exe.old"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
