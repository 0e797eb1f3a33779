; The Windows setup program, built by scripts/package.sh:
;   makensis -DVERSION=1.0 -DVERSION4=1.0.0.0 -DSTAGE=DIR -DLICENCES=NSH -DOUTFILE=EXE
;            [-DLIVEEXE=QarnAnalyzerLive.exe] setup.nsi
; STAGE is the staged Windows package (the zip's folder); LICENCES defines
; the macros InstallLicences and RemoveLicences DIR, which name its licences.
;
; The VST 3 bundle goes to Common Files\VST3 and the CLAP module to Common
; Files\CLAP, where hosts look; the VST 2.4 DLL to the folder the user
; chooses ($INSTDIR, /D= in silent mode), since VST 2.4 has no standard
; folder; the uninstaller, the guide, the licences and the live program to
; Program Files\Halvorix\Qarn Analyzer. What was installed is recorded under
; HKLM\Software\Halvorix\Qarn Analyzer, and the uninstaller removes those
; files by name, never a folder's whole content: the VST folders are shared
; with other plug-ins, and the user's defaults and settings files live in
; %APPDATA%\Halvorix, which neither program touches.
;
; Silent mode: /S, /D=FOLDER for the VST 2.4 DLL, and /NOVST3 /NOCLAP /NOVST2
; /NOLIVE to leave a component out.

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin
ManifestDPIAware true

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include "${LICENCES}"

!define PRODUCT "Qarn Analyzer"
!define PUBLISHER "Halvorix"
!define OWNKEY "Software\Halvorix\Qarn Analyzer"
!define UNINSTKEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\QarnAnalyzer"
!define PROGDIR "$PROGRAMFILES64\Halvorix\Qarn Analyzer"
!define VST3DIR "$COMMONFILES64\VST3\QarnAnalyzer.vst3"
!define LIVELINK "$SMPROGRAMS\Qarn Analyzer Live.lnk"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\VSTPlugins"
; An upgrade offers the folder the last install used.
InstallDirRegKey HKLM "${OWNKEY}" "VST2Folder"
BrandingText "${PRODUCT} ${VERSION}"
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${VERSION4}"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "CompanyName" "${PUBLISHER}"
VIAddVersionKey "FileDescription" "${PRODUCT} ${VERSION} setup"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "${PUBLISHER}"

!define MUI_COMPONENTSPAGE_NODESC
!insertmacro MUI_PAGE_COMPONENTS
!define MUI_PAGE_CUSTOMFUNCTION_PRE SkipVst2FolderPage
!define MUI_PAGE_HEADER_TEXT "VST 2.4 plug-in folder"
!define MUI_PAGE_HEADER_SUBTEXT "Choose where QarnAnalyzer.dll goes."
!define MUI_DIRECTORYPAGE_TEXT_TOP "Choose the folder your host scans for VST 2.4 plug-ins; QarnAnalyzer.dll goes there. The VST 3 bundle and the CLAP module go to the standard folders in Common Files."
!define MUI_DIRECTORYPAGE_TEXT_DESTINATION "VST 2.4 plug-in folder"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Section "-Program folder" SecCommon
  SetShellVarContext all
  ; An older install goes first, through its own uninstaller: it knows what
  ; that version installed, and a component left out now or a VST 2.4
  ; folder changed leaves nothing behind.
  ReadRegStr $0 HKLM "${OWNKEY}" "ProgramFolder"
  ${If} $0 != ""
  ${AndIf} ${FileExists} "$0\Uninstall.exe"
    DetailPrint "Removing the installed version first"
    ExecWait '"$0\Uninstall.exe" /S _?=$0' $1
    Delete "$0\Uninstall.exe"
    RMDir "$0"
  ${EndIf}
  SetOutPath "${PROGDIR}"
  File "/oname=README.txt" "${STAGE}\README.md"
  File "${STAGE}\NOTICES.txt"
  SetOutPath "${PROGDIR}\licences"
  !insertmacro InstallLicences
  WriteUninstaller "${PROGDIR}\Uninstall.exe"
SectionEnd

Section "VST 3 plug-in (Common Files\VST3)" SecVst3
  SetOutPath "${VST3DIR}\Contents\x86_64-win"
  File "${STAGE}\QarnAnalyzer.vst3\Contents\x86_64-win\QarnAnalyzer.vst3"
  SetOutPath "${VST3DIR}\Contents\Resources"
  File "${STAGE}\QarnAnalyzer.vst3\Contents\Resources\moduleinfo.json"
SectionEnd

Section "CLAP plug-in (Common Files\CLAP)" SecClap
  SetOutPath "$COMMONFILES64\CLAP"
  File "${STAGE}\QarnAnalyzer.clap"
SectionEnd

Section "VST 2.4 plug-in (a folder of your choice)" SecVst2
  SetOutPath "$INSTDIR"
  File "${STAGE}\QarnAnalyzer.dll"
SectionEnd

!ifdef LIVEEXE
Section "Qarn Analyzer Live (program, Start menu entry)" SecLive
  SetShellVarContext all
  SetOutPath "${PROGDIR}"
  File "/oname=QarnAnalyzerLive.exe" "${LIVEEXE}"
  CreateShortCut "${LIVELINK}" "${PROGDIR}\QarnAnalyzerLive.exe"
SectionEnd
!endif

; Records each component as installed (1) or not (0), and returns in $R0
; the total size in KB.
!macro RECORD SECTION NAME
  ${If} ${SectionIsSelected} ${SECTION}
    WriteRegDWORD HKLM "${OWNKEY}" "${NAME}" 1
    SectionGetSize ${SECTION} $R1
    IntOp $R0 $R0 + $R1
  ${Else}
    WriteRegDWORD HKLM "${OWNKEY}" "${NAME}" 0
  ${EndIf}
!macroend

Section "-Registry"
  SectionGetSize ${SecCommon} $R0
  WriteRegStr HKLM "${OWNKEY}" "Version" "${VERSION}"
  WriteRegStr HKLM "${OWNKEY}" "ProgramFolder" "${PROGDIR}"
  !insertmacro RECORD ${SecVst3} "VST3"
  !insertmacro RECORD ${SecClap} "CLAP"
  !insertmacro RECORD ${SecVst2} "VST2"
  ${If} ${SectionIsSelected} ${SecVst2}
    WriteRegStr HKLM "${OWNKEY}" "VST2Folder" "$INSTDIR"
  ${Else}
    DeleteRegValue HKLM "${OWNKEY}" "VST2Folder"
  ${EndIf}
!ifdef LIVEEXE
  !insertmacro RECORD ${SecLive} "Live"
!else
  WriteRegDWORD HKLM "${OWNKEY}" "Live" 0
!endif
  WriteRegStr HKLM "${UNINSTKEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTKEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTKEY}" "DisplayVersion" "${VERSION}"
  WriteRegDWORD HKLM "${UNINSTKEY}" "EstimatedSize" $R0
  WriteRegStr HKLM "${UNINSTKEY}" "InstallLocation" "${PROGDIR}"
  WriteRegStr HKLM "${UNINSTKEY}" "UninstallString" '"${PROGDIR}\Uninstall.exe"'
  WriteRegStr HKLM "${UNINSTKEY}" "QuietUninstallString" '"${PROGDIR}\Uninstall.exe" /S'
  WriteRegStr HKLM "${UNINSTKEY}" "URLInfoAbout" "https://www.halvorix.example/qarn-analyzer"
  WriteRegDWORD HKLM "${UNINSTKEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTKEY}" "NoRepair" 1
SectionEnd

; A component the last install left out starts unticked; /NOxxx leaves one out.
!macro CHOOSE SECTION NAME OPTION
  ReadRegDWORD $0 HKLM "${OWNKEY}" "${NAME}"
  ClearErrors
  ${GetOptions} $CMDLINE "${OPTION}" $1
  ${IfNot} ${Errors}
  ${OrIf} $0 == "0"
    !insertmacro UnselectSection ${SECTION}
  ${EndIf}
!macroend

Function .onInit
  SetRegView 64
  !insertmacro CHOOSE ${SecVst3} "VST3" "/NOVST3"
  !insertmacro CHOOSE ${SecClap} "CLAP" "/NOCLAP"
  !insertmacro CHOOSE ${SecVst2} "VST2" "/NOVST2"
!ifdef LIVEEXE
  !insertmacro CHOOSE ${SecLive} "Live" "/NOLIVE"
!endif
FunctionEnd

Function SkipVst2FolderPage
  ${IfNot} ${SectionIsSelected} ${SecVst2}
    Abort
  ${EndIf}
FunctionEnd

; The uninstaller sits in the program folder ($INSTDIR here) and removes
; what the registry says was installed, file by file.
Function un.onInit
  SetRegView 64
FunctionEnd

Section "Uninstall"
  SetShellVarContext all
  ReadRegDWORD $0 HKLM "${OWNKEY}" "VST3"
  ${If} $0 == 1
    Delete "${VST3DIR}\Contents\x86_64-win\QarnAnalyzer.vst3"
    Delete "${VST3DIR}\Contents\Resources\moduleinfo.json"
    RMDir "${VST3DIR}\Contents\x86_64-win"
    RMDir "${VST3DIR}\Contents\Resources"
    RMDir "${VST3DIR}\Contents"
    RMDir "${VST3DIR}"
  ${EndIf}
  ReadRegDWORD $0 HKLM "${OWNKEY}" "CLAP"
  ${If} $0 == 1
    Delete "$COMMONFILES64\CLAP\QarnAnalyzer.clap"
  ${EndIf}
  ReadRegDWORD $0 HKLM "${OWNKEY}" "VST2"
  ReadRegStr $1 HKLM "${OWNKEY}" "VST2Folder"
  ${If} $0 == 1
  ${AndIf} $1 != ""
    Delete "$1\QarnAnalyzer.dll"
  ${EndIf}
  ReadRegDWORD $0 HKLM "${OWNKEY}" "Live"
  ${If} $0 == 1
    Delete "${LIVELINK}"
    Delete "$INSTDIR\QarnAnalyzerLive.exe"
  ${EndIf}
  Delete "$INSTDIR\README.txt"
  Delete "$INSTDIR\NOTICES.txt"
  !insertmacro RemoveLicences "$INSTDIR\licences"
  RMDir "$INSTDIR\licences"
  Delete "$INSTDIR\Uninstall.exe"
  RMDir "$INSTDIR"
  RMDir "$PROGRAMFILES64\Halvorix"
  DeleteRegKey HKLM "${UNINSTKEY}"
  DeleteRegKey HKLM "${OWNKEY}"
  DeleteRegKey /ifempty HKLM "Software\Halvorix"
SectionEnd
