; The Windows installer: makensis -DVERSION=... -DSTAGE=<the Windows binaries
; laid out as in the .zip> -DOUTFILE=... mavrel.nsi (packaging/make-packages.sh).
; One installer for every format; each part is a section, and what a part
; installed (its folder, and the topmost folder it had to create) is kept in
; the uninstall entry, so the uninstaller removes exactly that. Silent:
;   mavrel-<version>-windows-setup.exe /S [/D=<folder of the 64-bit VST2 plug-in>]
;   "C:\Program Files\Mavrel\uninstall.exe" /S
Unicode true
SetCompressor /SOLID lzma
RequestExecutionLevel admin
ManifestDPIAware true

!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "FileFunc.nsh"
!include "x64.nsh"

!define PRODUCT "Mavrel"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Mavrel"
!define APP_FOLDER "$PROGRAMFILES64\Mavrel"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
; The folder the user chooses is the 64-bit VST2 plug-in's.
InstallDir "$COMMONFILES64\VST2"
BrandingText "${PRODUCT} ${VERSION}"

!define MUI_COMPONENTSPAGE_NODESC
!insertmacro MUI_PAGE_LICENSE "${STAGE}\LICENSE.txt"
!insertmacro MUI_PAGE_COMPONENTS
!define MUI_PAGE_CUSTOMFUNCTION_PRE SkipVst2FolderUnlessChosen
!define MUI_DIRECTORYPAGE_TEXT_TOP "The 64-bit VST2 plug-in (Mavrel64.dll) goes into this folder. Choose the folder your 64-bit host scans for VST plug-ins."
!define MUI_DIRECTORYPAGE_TEXT_DESTINATION "64-bit VST2 folder"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Var created

; Sets $created to the topmost folder of $0 that does not exist yet ("" when
; $0 exists), before anything is written there.
!macro FindFirstMissing
  StrCpy $created ""
  StrCpy $1 "$0"
  ${Do}
    ${If} ${FileExists} "$1\*.*"
      ${Break}
    ${EndIf}
    StrCpy $created "$1"
    ${GetParent} "$1" $1
  ${LoopUntil} $1 == ""
!macroend

; Records part NAME as installed into FOLDER ($0).
!macro BeginPart NAME FOLDER
  StrCpy $0 "${FOLDER}"
  !insertmacro FindFirstMissing
  WriteRegStr HKLM "${UNINSTALL_KEY}" "${NAME}Folder" "$0"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "${NAME}Created" "$created"
  SetOutPath "$0"
!macroend

Function .onInit
  ${IfNot} ${RunningX64}
    MessageBox MB_OK|MB_ICONSTOP "${PRODUCT} needs 64-bit Windows." /SD IDOK
    Abort
  ${EndIf}
  SetRegView 64
FunctionEnd

; An installation made before is removed first, by its own uninstaller, so
; that the uninstall entry holds this installation's folders alone and
; nothing of the earlier one (another VST2 folder, other parts) stays behind.
; Run in place (_?=), the old uninstaller cannot delete itself: done here.
Section "-Previous installation"
  ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $0 != ""
  ${AndIf} ${FileExists} "$0\uninstall.exe"
    ExecWait '"$0\uninstall.exe" /S _?=$0'
    Delete "$0\uninstall.exe"
    RMDir "$0"
  ${EndIf}
SectionEnd

Section "VST2 plug-in (64-bit)" SectionVst2x64
  !insertmacro BeginPart Vst2x64 "$INSTDIR"
  File "${STAGE}\VST2-64bit\Mavrel64.dll"
SectionEnd

Section "VST2 plug-in (32-bit)"
  !insertmacro BeginPart Vst2x86 "$COMMONFILES32\VST2"
  File "${STAGE}\VST2-32bit\Mavrel32.dll"
SectionEnd

Section "VST3 plug-in"
  !insertmacro BeginPart Vst3 "$COMMONFILES64\VST3"
  SetOutPath "$0\Mavrel.vst3\Contents\x86_64-win"
  File "${STAGE}\VST3\Mavrel.vst3\Contents\x86_64-win\Mavrel.vst3"
  SetOutPath "$0\Mavrel.vst3\Contents\x86-win"
  File "${STAGE}\VST3\Mavrel.vst3\Contents\x86-win\Mavrel.vst3"
  SetOutPath "$0\Mavrel.vst3\Contents\x86_64-linux"
  File "${STAGE}\VST3\Mavrel.vst3\Contents\x86_64-linux\Mavrel.so"
SectionEnd

Section "CLAP plug-in (64-bit)"
  !insertmacro BeginPart ClapX64 "$COMMONFILES64\CLAP"
  File "${STAGE}\CLAP-64bit\Mavrel.clap"
SectionEnd

Section "CLAP plug-in (32-bit)"
  !insertmacro BeginPart ClapX86 "$COMMONFILES32\CLAP"
  File "${STAGE}\CLAP-32bit\Mavrel.clap"
SectionEnd

Function SkipVst2FolderUnlessChosen
  ${IfNot} ${SectionIsSelected} ${SectionVst2x64}
    Abort
  ${EndIf}
FunctionEnd

Section "-Uninstaller"
  !insertmacro BeginPart App "${APP_FOLDER}"
  File "${STAGE}\LICENSE.txt"
  WriteUninstaller "${APP_FOLDER}\uninstall.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT} ${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "quorlix"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "${APP_FOLDER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"${APP_FOLDER}\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"${APP_FOLDER}\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Function un.onInit
  SetRegView 64
FunctionEnd

; Deletes FILE, relative to the folder part NAME was installed into, when
; that part was installed.
!macro RemoveFile NAME FILE
  ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "${NAME}Folder"
  ${If} $0 != ""
    Delete "$0\${FILE}"
  ${EndIf}
!macroend

; Removes the folders from part NAME's folder + SUB upwards while they are
; empty: the part's own folder only when the part created it, and above it
; up to the topmost folder the part created.
!macro RemoveFolders NAME SUB
  ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "${NAME}Folder"
  ReadRegStr $created HKLM "${UNINSTALL_KEY}" "${NAME}Created"
  ${If} $0 != ""
    StrCpy $1 "$0${SUB}"
    ${Do}
      ${If} $1 == $0
      ${AndIf} $created == ""
        ${Break}
      ${EndIf}
      ClearErrors
      RMDir "$1"
      ${If} ${Errors}
      ${OrIf} $1 == $created
        ${Break}
      ${EndIf}
      ${GetParent} "$1" $1
    ${LoopUntil} $1 == ""
  ${EndIf}
!macroend

Section "Uninstall"
  !insertmacro RemoveFile Vst2x64 "Mavrel64.dll"
  !insertmacro RemoveFolders Vst2x64 ""
  !insertmacro RemoveFile Vst2x86 "Mavrel32.dll"
  !insertmacro RemoveFolders Vst2x86 ""
  !insertmacro RemoveFile Vst3 "Mavrel.vst3\Contents\x86_64-win\Mavrel.vst3"
  !insertmacro RemoveFile Vst3 "Mavrel.vst3\Contents\x86-win\Mavrel.vst3"
  !insertmacro RemoveFile Vst3 "Mavrel.vst3\Contents\x86_64-linux\Mavrel.so"
  !insertmacro RemoveFolders Vst3 "\Mavrel.vst3\Contents\x86_64-win"
  !insertmacro RemoveFolders Vst3 "\Mavrel.vst3\Contents\x86-win"
  !insertmacro RemoveFolders Vst3 "\Mavrel.vst3\Contents\x86_64-linux"
  !insertmacro RemoveFile ClapX64 "Mavrel.clap"
  !insertmacro RemoveFolders ClapX64 ""
  !insertmacro RemoveFile ClapX86 "Mavrel.clap"
  !insertmacro RemoveFolders ClapX86 ""
  !insertmacro RemoveFile App "LICENSE.txt"
  !insertmacro RemoveFile App "uninstall.exe"
  !insertmacro RemoveFolders App ""
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
