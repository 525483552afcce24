; Orvel's Windows installer. scripts/release.sh stages the files and runs makensis with
;   -DVERSION=x.y.z -DSTAGE=<staged files> -DOUTFILE=<installer>
; STAGE holds Orvel.vst3 (the whole bundle), the tools, "Orvel Manual.txt", LICENSE.txt,
; Copyright.txt, README.txt and Orvel.ico, with the side panel Welcome.bmp.
;
; What the user makes (units, the pinned default, patch cards, diagnostics and crash records)
; lives in their documents and application-data folders: this installer never writes there,
; and its uninstaller never removes anything there.

; A 64-bit installer for a 64-bit plug-in: it sees the 64-bit Program Files and registry as they are.
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin
ManifestDPIAware true

!include "MUI2.nsh"
!include "x64.nsh"
!include "FileFunc.nsh"
!include "LogicLib.nsh"

!define PRODUCT "Orvel"
!define PUBLISHER "Nebb"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Nebb Orvel"
!define BUNDLE "$COMMONFILES64\VST3\Orvel.vst3"

Name "${PRODUCT} ${VERSION}"
!define MUI_ICON "${STAGE}\Orvel.ico"
!define MUI_UNICON "${STAGE}\Orvel.ico"
!define MUI_WELCOMEFINISHPAGE_BITMAP "${STAGE}\Welcome.bmp"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Nebb\Orvel"
BrandingText "${PUBLISHER} ${PRODUCT} ${VERSION}"
VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "CompanyName" "${PUBLISHER}"
VIAddVersionKey "FileDescription" "${PRODUCT} ${VERSION} setup"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "GPL-3.0-or-later"

!define MUI_WELCOMEPAGE_TEXT "This installs ${PRODUCT} ${VERSION}, six analogue tape machines in one VST3 plug-in.$\r$\n$\r$\nThe plug-in goes into the VST3 folder every host scans:$\r$\n${BUNDLE}$\r$\n$\r$\nThe command-line tools, the manual and the licence go into the folder you choose after the licence. Your units, patch cards and settings are kept as they are."
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_LICENSE "${STAGE}\LICENSE.txt"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_SHOWREADME "$INSTDIR\README.txt"
!define MUI_FINISHPAGE_SHOWREADME_NOTCHECKED
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "English"

; The program files this installer owns, outside the bundle; the uninstaller and an update remove
; exactly these.
!macro ProgramFiles action
    ${action} "$INSTDIR\orvel-render.exe"
    ${action} "$INSTDIR\orvel-measure.exe"
    ${action} "$INSTDIR\orvel-testsignal.exe"
    ${action} "$INSTDIR\orvel-compare.exe"
    ${action} "$INSTDIR\Orvel Manual.txt"
    ${action} "$INSTDIR\LICENSE.txt"
    ${action} "$INSTDIR\Copyright.txt"
    ${action} "$INSTDIR\README.txt"
    ${action} "$INSTDIR\Orvel.ico"
!macroend

Function .onInit
    ${IfNot} ${RunningX64}
        MessageBox MB_ICONSTOP "${PRODUCT} needs 64-bit Windows." /SD IDOK
        Abort
    ${EndIf}

    SetRegView 64
    SetShellVarContext all

    ; An update goes where the last version went.
    ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
    ${If} $0 != ""
        StrCpy $INSTDIR $0
    ${EndIf}
FunctionEnd

Function un.onInit
    SetRegView 64
    SetShellVarContext all
FunctionEnd

Section "Orvel"
    ; An earlier version's program files go first, so nothing of it lingers.
    RMDir /r "${BUNDLE}"
    !insertmacro ProgramFiles Delete

    SetOutPath "${BUNDLE}"
    File /r "${STAGE}\Orvel.vst3\*.*"

    SetOutPath "$INSTDIR"
    File "${STAGE}\orvel-render.exe"
    File "${STAGE}\orvel-measure.exe"
    File "${STAGE}\orvel-testsignal.exe"
    File "${STAGE}\orvel-compare.exe"
    File "${STAGE}\Orvel Manual.txt"
    File "${STAGE}\LICENSE.txt"
    File "${STAGE}\Copyright.txt"
    File "${STAGE}\README.txt"
    File "${STAGE}\Orvel.ico"
    WriteUninstaller "$INSTDIR\Uninstall.exe"

    ; The entry in the system's list of installed programs, with the size of both folders.
    ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
    ${GetSize} "${BUNDLE}" "/S=0K" $3 $1 $2
    IntOp $0 $0 + $3
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\Orvel.ico"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
    RMDir /r "${BUNDLE}"
    !insertmacro ProgramFiles Delete
    Delete "$INSTDIR\Uninstall.exe"
    ; Only when empty: anything else a user put there stays.
    RMDir "$INSTDIR"
    RMDir "$PROGRAMFILES64\Nebb"
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
