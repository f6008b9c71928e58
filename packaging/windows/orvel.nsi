; Orvel's setup program: installs the files of the Windows build for the current user (the default,
; no administrator rights) or for every user, with a Start-menu shortcut, the vault file type
; offered for .json files, optionally the folder on the PATH, and an uninstaller under "Apps".
; build_package.py runs makensis on it with VERSION, FILES, GENERATED, OUTFILE and APP_ID (the
; shell's id, which names its web view's profile folder) defined, and SIGN_UNINSTALLER (a command
; that signs a file in place) when the build is signed; the lists of files it installs and
; removes are written from the build's folder into GENERATED.

; A 64-bit setup program for a 64-bit application: it sees the registry and the file system as
; the application does, with no 32-bit redirection in between.
Target amd64-unicode
ManifestDPIAware true
SetCompressor /SOLID lzma
RequestExecutionLevel user

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include nsDialogs.nsh
!include WinMessages.nsh

!define PRODUCT "Orvel"
!define PUBLISHER "Brenvik"
!define COPYRIGHT "Copyright 2026 Brenvik"
!define PROGID "Brenvik.Orvel.Vault"
!define TYPE_NAME "Orvel vault"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}"
!define CLASSES "Software\Classes"
!define USER_ENV "Environment"
!define MACHINE_ENV "SYSTEM\CurrentControlSet\Control\Session Manager\Environment"
!define ERROR_ELEVATION_REQUIRED 740
; The uninstaller's exit code when Orvel is running and it removed nothing.
!define ERROR_SHARING_VIOLATION 32

; WEBVIEW2_TEXT, the page's words, taken from docs/windows.md.
!include "${GENERATED}/webview2_text.nsh"
; FindWebView2, the runtime's lookup.
!include "webview2.nsh"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
!ifdef SIGN_UNINSTALLER
  ; The uninstaller is written during compilation: signed here, before it is packed.
  !uninstfinalize '${SIGN_UNINSTALLER} "%1" uninstall.exe'
!endif
BrandingText "${PRODUCT} ${VERSION}"
ShowInstDetails nevershow
ShowUninstDetails nevershow

VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
VIAddVersionKey /LANG=0 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "FileDescription" "${PRODUCT} setup"
VIAddVersionKey /LANG=0 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=0 "LegalCopyright" "${COPYRIGHT}"

Var AllUsers         ; 1 when installing for every user
Var ModeGiven        ; 1 when the command line chose the mode, so its page is skipped
Var DefaultDir       ; the folder the mode proposes; a folder the user typed is kept
Var RadioUser
Var RadioMachine

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING

Page custom ModePage ModePageLeave
Page custom WebView2Page
!define MUI_COMPONENTSPAGE_NODESC
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "English"

; ---------------------------------------------------------------------------------------------
; Shared by the setup program and the uninstaller.

!macro IsAdmin RESULT
  UserInfo::GetAccountType
  Pop ${RESULT}
!macroend

; Reads the mode from the command line: /AllUsers or /CurrentUser.
!macro ReadModeOption
  StrCpy $AllUsers 0
  StrCpy $ModeGiven 0
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/AllUsers" $R1
  ${IfNot} ${Errors}
    StrCpy $AllUsers 1
    StrCpy $ModeGiven 1
  ${EndIf}
  ClearErrors
  ${GetOptions} $R0 "/CurrentUser" $R1
  ${IfNot} ${Errors}
    StrCpy $AllUsers 0
    StrCpy $ModeGiven 1
  ${EndIf}
!macroend

; PATH editing. A registry value longer than NSIS's strings cannot be read whole, and writing back
; what was read would cut the user's PATH short; such a PATH is left as it is.
;   in:  $R0 the PATH value ("" when absent), $R1 the folder
;   out: $R2 the list without every entry naming the folder (with or without a final backslash)
!macro DefinePathRemover PREFIX
Function ${PREFIX}PathWithout
  Push $R3
  Push $R4
  Push $R5
  Push $R6
  StrCpy $R2 ""
  StrCpy $R6 0          ; 1 once an entry has been kept, so the next one needs a separator
  StrCpy $R3 $R0
  ${Do}
    ; $R4 = length of the first entry of $R3
    StrCpy $R4 0
    ${Do}
      StrCpy $R5 $R3 1 $R4
      ${If} $R5 == ""
      ${OrIf} $R5 == ";"
        ${ExitDo}
      ${EndIf}
      IntOp $R4 $R4 + 1
    ${Loop}
    StrCpy $R5 $R3 $R4
    ${If} $R5 != $R1
    ${AndIf} $R5 != "$R1\"
      ${If} $R6 = 1
        StrCpy $R2 "$R2;"
      ${EndIf}
      StrCpy $R2 "$R2$R5"
      StrCpy $R6 1
    ${EndIf}
    StrCpy $R5 $R3 1 $R4
    ${If} $R5 == ""
      ${ExitDo}
    ${EndIf}
    IntOp $R4 $R4 + 1
    StrCpy $R3 $R3 "" $R4
  ${Loop}
  Pop $R6
  Pop $R5
  Pop $R4
  Pop $R3
FunctionEnd
!macroend
!insertmacro DefinePathRemover ""
!insertmacro DefinePathRemover "un."

; Reads the PATH of this mode into $R0; sets $R9 to 1 when it may be rewritten (absent, or short
; enough to have been read whole), else 0.
!macro DefinePathReader PREFIX
Function ${PREFIX}ReadPath
  StrCpy $R9 1
  ClearErrors
  ${If} $AllUsers = 1
    ReadRegStr $R0 HKLM "${MACHINE_ENV}" "Path"
  ${Else}
    ReadRegStr $R0 HKCU "${USER_ENV}" "Path"
  ${EndIf}
  ${If} ${Errors}
    ; Absent, or too long for a string here: tell them apart by the value's name.
    StrCpy $R0 ""
    StrCpy $R8 0
    ${Do}
      ClearErrors
      ${If} $AllUsers = 1
        EnumRegValue $R7 HKLM "${MACHINE_ENV}" $R8
      ${Else}
        EnumRegValue $R7 HKCU "${USER_ENV}" $R8
      ${EndIf}
      ${If} ${Errors}
      ${OrIf} $R7 == ""
        ${ExitDo}
      ${EndIf}
      ${If} $R7 == "Path"
        StrCpy $R9 0
        ${ExitDo}
      ${EndIf}
      IntOp $R8 $R8 + 1
    ${Loop}
  ${Else}
    ; Room for the folder and a separator, so the written value was read whole and stays whole.
    StrLen $R7 $R0
    StrLen $R8 $INSTDIR
    IntOp $R7 $R7 + $R8
    IntOp $R7 $R7 + 2
    ${If} $R7 >= ${NSIS_MAX_STRLEN}
      StrCpy $R9 0
    ${EndIf}
  ${EndIf}
FunctionEnd

Function ${PREFIX}WritePath
  ${If} $AllUsers = 1
    ${If} $R2 == ""
      DeleteRegValue HKLM "${MACHINE_ENV}" "Path"
    ${Else}
      WriteRegExpandStr HKLM "${MACHINE_ENV}" "Path" $R2
    ${EndIf}
  ${Else}
    ${If} $R2 == ""
      DeleteRegValue HKCU "${USER_ENV}" "Path"
    ${Else}
      WriteRegExpandStr HKCU "${USER_ENV}" "Path" $R2
    ${EndIf}
  ${EndIf}
  SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=5000
FunctionEnd
!macroend
!insertmacro DefinePathReader ""
!insertmacro DefinePathReader "un."

; ---------------------------------------------------------------------------------------------
; The setup program.

Function UseMode
  ${If} $AllUsers = 1
    SetShellVarContext all
  ${Else}
    SetShellVarContext current
  ${EndIf}
FunctionEnd

; Proposes the mode's folder, unless the user has typed one of their own.
Function ProposeFolder
  ${If} $INSTDIR != ""
  ${AndIf} $INSTDIR != $DefaultDir
    Return
  ${EndIf}
  ${If} $AllUsers = 1
    StrCpy $DefaultDir "$PROGRAMFILES64\${PRODUCT}"
  ${Else}
    SetShellVarContext current
    StrCpy $DefaultDir "$LOCALAPPDATA\Programs\${PRODUCT}"
  ${EndIf}
  StrCpy $INSTDIR $DefaultDir
FunctionEnd

Function ModePage
  ${If} $ModeGiven = 1
    Abort
  ${EndIf}
  !insertmacro MUI_HEADER_TEXT "Choose who can use ${PRODUCT}" \
    "Install it for yourself, or for everyone who uses this computer."
  nsDialogs::Create 1018
  Pop $R0
  ${NSD_CreateRadioButton} 0 0 100% 12u "&Only for me (no administrator rights needed)"
  Pop $RadioUser
  ${NSD_AddStyle} $RadioUser ${WS_GROUP}
  ${NSD_CreateRadioButton} 0 18u 100% 12u "&Anyone who uses this computer (needs administrator rights)"
  Pop $RadioMachine
  ${If} $AllUsers = 1
    ${NSD_Check} $RadioMachine
  ${Else}
    ${NSD_Check} $RadioUser
  ${EndIf}
  nsDialogs::Show
FunctionEnd

Function ModePageLeave
  ${NSD_GetState} $RadioMachine $R0
  ${If} $R0 = ${BST_CHECKED}
    StrCpy $AllUsers 1
  ${Else}
    StrCpy $AllUsers 0
  ${EndIf}
  Call ProposeFolder
  Call UseMode
  ${If} $AllUsers = 1
    !insertmacro IsAdmin $R0
    ${If} $R0 != "Admin"
      ; Start again with administrator rights, already set to install for everyone.
      ClearErrors
      ExecShell "runas" "$EXEPATH" "/AllUsers"
      ${If} ${Errors}
        MessageBox MB_ICONEXCLAMATION|MB_OK \
          "Installing for everyone needs administrator rights. Choose $\"Only for me$\" to go on without them."
        Abort
      ${EndIf}
      Quit
    ${EndIf}
  ${EndIf}
FunctionEnd

Function WebView2Page
  Call FindWebView2
  ${If} $R0 = 1
    Abort
  ${EndIf}
  !insertmacro MUI_HEADER_TEXT "The WebView2 runtime is missing" \
    "${PRODUCT} needs it to show its window."
  nsDialogs::Create 1018
  Pop $R0
  ${NSD_CreateLabel} 0 0 100% 110u "${WEBVIEW2_TEXT}"
  Pop $R0
  ${NSD_CreateLabel} 0 118u 100% 12u "Click Next to install ${PRODUCT} anyway, or Cancel to stop."
  Pop $R0
  nsDialogs::Show
FunctionEnd

Section "${PRODUCT} (required)" SEC_MAIN
  SectionIn RO
  SetOutPath "$INSTDIR"
  !include "${GENERATED}/install_files.nsh"
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\orvel.exe" "" "$INSTDIR\orvel.exe" 0

  ; The vault file type. Windows keys types by the last extension alone, so it is offered for
  ; .json files under "Open with" and never made their default.
  WriteRegStr SHCTX "${CLASSES}\${PROGID}" "" "${TYPE_NAME}"
  WriteRegStr SHCTX "${CLASSES}\${PROGID}" "FriendlyTypeName" "${TYPE_NAME}"
  WriteRegStr SHCTX "${CLASSES}\${PROGID}\DefaultIcon" "" '"$INSTDIR\orvel.exe",0'
  WriteRegStr SHCTX "${CLASSES}\${PROGID}\shell\open\command" "" '"$INSTDIR\orvel.exe" "%1"'
  WriteRegNone SHCTX "${CLASSES}\.json\OpenWithProgids" "${PROGID}"
  System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'

  ${GetSize} "$INSTDIR" "/S=0K" $R0 $R1 $R2
  ${If} $AllUsers = 1
    StrCpy $R1 "/AllUsers"
  ${Else}
    StrCpy $R1 "/CurrentUser"
  ${EndIf}
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayIcon" '"$INSTDIR\orvel.exe",0'
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe" $R1'
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" $R1 /S'
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "EstimatedSize" $R0
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section /o "Command-line tool on the PATH" SEC_PATH
  Call ReadPath
  ${If} $R9 = 0
    MessageBox MB_ICONEXCLAMATION|MB_OK \
      "The PATH is too long to change safely; it was left as it is. Add $\"$INSTDIR$\" to it by hand to use orvel-vault from any folder." \
      /SD IDOK
    Return
  ${EndIf}
  ; Drop an earlier entry for this folder first, so a second install does not add it twice.
  StrCpy $R1 $INSTDIR
  Call PathWithout
  ${If} $R2 == ""
    StrCpy $R2 $INSTDIR
  ${Else}
    StrCpy $R2 "$R2;$INSTDIR"
  ${EndIf}
  Call WritePath
SectionEnd

; After the sections, whose numbers it uses.
Function .onInit
  SetRegView 64
  !insertmacro ReadModeOption
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/AddToPath" $R1
  ${IfNot} ${Errors}
    SectionSetFlags ${SEC_PATH} ${SF_SELECTED}
  ${EndIf}
  ; /D= sets INSTDIR before this runs; otherwise the mode proposes the folder.
  ${If} $INSTDIR == ""
    Call ProposeFolder
  ${EndIf}
  ${If} ${Silent}
  ${AndIf} $AllUsers = 1
    !insertmacro IsAdmin $R0
    ${If} $R0 != "Admin"
      SetErrorLevel ${ERROR_ELEVATION_REQUIRED}
      Quit
    ${EndIf}
  ${EndIf}
  Call UseMode
FunctionEnd

; ---------------------------------------------------------------------------------------------
; The uninstaller. It removes what the setup program wrote, by name: never the whole folder, in
; case the user chose one that holds files of their own.

; Sets $R0 to the first of Orvel's programs that another process holds (a running Orvel window or
; orvel-vault), or to "" when none is. Each is opened for writing, which Windows refuses while the
; program runs, as it would refuse to delete it.
!macro ReturnIfInUse NAME
  ${If} ${FileExists} "$INSTDIR\${NAME}"
    ClearErrors
    FileOpen $R1 "$INSTDIR\${NAME}" a
    ${If} ${Errors}
      StrCpy $R0 "${NAME}"
      Return
    ${EndIf}
    FileClose $R1
  ${EndIf}
!macroend

Function un.ProgramInUse
  StrCpy $R0 ""
  !include "${GENERATED}/programs_in_use.nsh"
FunctionEnd

; Returns once no program of Orvel's runs, after asking the user to close it as long as one does.
; Cancelled, or silent, the uninstaller ends here with ERROR_SHARING_VIOLATION, having removed
; nothing: files left behind without their entry under "Apps" could never be uninstalled.
Function un.WaitUntilClosed
  ${Do}
    Call un.ProgramInUse
    ${If} $R0 == ""
      Return
    ${EndIf}
    MessageBox MB_ICONEXCLAMATION|MB_RETRYCANCEL \
      "${PRODUCT} is running, so it cannot be removed now ($R0 is in use).$\r$\n$\r$\nClose every ${PRODUCT} window and any orvel-vault command, then click Retry. Cancel leaves ${PRODUCT} installed." \
      /SD IDCANCEL IDRETRY retry
    SetErrorLevel ${ERROR_SHARING_VIOLATION}
    Quit
    retry:
  ${Loop}
FunctionEnd

Function un.onInit
  SetRegView 64
  !insertmacro ReadModeOption
  ; Started without a mode (from the folder, say): the machine-wide entry tells if it was ours.
  ${If} $ModeGiven = 0
    ReadRegStr $R0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
    ${If} $R0 == $INSTDIR
      StrCpy $AllUsers 1
    ${EndIf}
  ${EndIf}
  ${If} $AllUsers = 1
    SetShellVarContext all
    !insertmacro IsAdmin $R0
    ${If} $R0 != "Admin"
      ${If} ${Silent}
        SetErrorLevel ${ERROR_ELEVATION_REQUIRED}
        Quit
      ${EndIf}
      ClearErrors
      ExecShell "runas" "$INSTDIR\uninstall.exe" "/AllUsers"
      ${IfNot} ${Errors}
        Quit
      ${EndIf}
      MessageBox MB_ICONSTOP|MB_OK "Removing ${PRODUCT} for everyone needs administrator rights."
      Quit
    ${EndIf}
  ${Else}
    SetShellVarContext current
  ${EndIf}
  Call un.WaitUntilClosed
FunctionEnd

Section "Uninstall"
  ; Once more: Orvel may have been started while the confirmation page was showing.
  Call un.WaitUntilClosed
  ; Out of the install folder, so that it can go.
  SetOutPath "$TEMP"
  !include "${GENERATED}/uninstall_files.nsh"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"

  Delete "$SMPROGRAMS\${PRODUCT}.lnk"

  ; The web view's profile of the user who runs the uninstaller (another user's is in their own
  ; folder, out of reach), and its parent folder when nothing else is left in it.
  SetShellVarContext current
  ${If} $LOCALAPPDATA != ""
    RMDir /r "$LOCALAPPDATA\${APP_ID}\EBWebView"
    RMDir "$LOCALAPPDATA\${APP_ID}"
  ${EndIf}
  ${If} $AllUsers = 1
    SetShellVarContext all
  ${EndIf}

  DeleteRegKey SHCTX "${CLASSES}\${PROGID}"
  DeleteRegValue SHCTX "${CLASSES}\.json\OpenWithProgids" "${PROGID}"
  ; Keys the setup program may have made; other programs' values in them stay.
  DeleteRegKey /ifempty SHCTX "${CLASSES}\.json\OpenWithProgids"
  DeleteRegKey /ifempty SHCTX "${CLASSES}\.json"
  System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'

  Call un.ReadPath
  ${If} $R9 = 1
    StrCpy $R1 $INSTDIR
    Call un.PathWithout
    ${If} $R2 != $R0
      Call un.WritePath
    ${EndIf}
  ${EndIf}

  DeleteRegKey SHCTX "${UNINSTALL_KEY}"
SectionEnd
