; tavrix-setup.exe: installs the Windows folder of `cmake --install` (MinGW
; build) into Program Files. Made by the build target "installer":
;   makensis -INPUTCHARSET UTF8 -DVERSION=1.0.0 -DSOURCE_DIR=<folder> -DICON=<ico> -DOUT_FILE=<exe> tavrix.nsi
;
; Command line (also for fleet roll-out with /S, silent); /? shows it:
;   tavrix-setup.exe [/S] [/STARTUP] [/D=<folder>]
;     /STARTUP  also start tavrix at every user's login (off by default)
;   uninstall.exe [/S] [/REMOVECONFIG]
;     a config.ini changed since the install is kept unless /REMOVECONFIG is
;     given or, without /S, the administrator says to remove it.

; A 64-bit installer: the program is 64-bit, and so is Wine without its 32-bit part.
Target amd64-unicode
!include LogicLib.nsh
!include FileFunc.nsh
!include x64.nsh
!include Sections.nsh

!ifndef VERSION
    !error "define VERSION"
!endif
!ifndef SOURCE_DIR
    !error "define SOURCE_DIR (the installed tavrix folder)"
!endif
!ifndef ICON
    !error "define ICON (the program's icon)"
!endif
!ifndef OUT_FILE
    !define OUT_FILE "tavrix-setup.exe"
!endif

!define DRIVER "MySQL ODBC 5.3 UNICODE Driver"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\tavrix"
!define SETTINGS_KEY "Software\tavrix"

Name "tavrix"
OutFile "${OUT_FILE}"
Icon "${ICON}"
UninstallIcon "${ICON}"
InstallDir "$PROGRAMFILES64\tavrix"
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
RequestExecutionLevel admin
SetCompressor /SOLID lzma
ShowInstDetails show
ShowUninstDetails show
VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "tavrix"
; The uninstaller is made of the same stub: this block is its version information too.
VIAddVersionKey "FileDescription" "tavrix setup and uninstall"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "tavrix"

; Windows replaces no file in use: every running tavrix (each signed-in user's)
; is asked to end through the event it waits on, "Global\tavrix-end", and
; given 15 s; what still holds tavrix.exe then is ended by taskkill. $9 keeps
; the event until EndRunningDone lets it go, after the files are in place.
!macro EndRunning
    System::Call 'kernel32::OpenEventW(i 0x0002, i 0, w "Global\tavrix-end") p .r9' ; EVENT_MODIFY_STATE
    ${If} $9 P<> 0
        System::Call 'kernel32::SetEvent(p r9)'
        DetailPrint "Asked the running tavrix programs to end"
    ${EndIf}
    ${If} ${FileExists} "$INSTDIR\tavrix.exe"
        StrCpy $8 0
        ${Do}
            ClearErrors
            FileOpen $7 "$INSTDIR\tavrix.exe" a
            ${IfNot} ${Errors}
                FileClose $7
                ${Break}
            ${EndIf}
            ${If} $8 >= 30
                DetailPrint "tavrix.exe is still in use: ending it"
                nsExec::ExecToLog '"$SYSDIR\taskkill.exe" /F /IM tavrix.exe'
                Pop $7
                Sleep 1000
                ${Break}
            ${EndIf}
            Sleep 500
            IntOp $8 $8 + 1
        ${Loop}
    ${EndIf}
!macroend
!macro EndRunningDone
    ${If} $9 P<> 0
        System::Call 'kernel32::ResetEvent(p r9)'
        System::Call 'kernel32::CloseHandle(p r9)'
    ${EndIf}
!macroend


Page components
Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles


Section "tavrix" SecMain
    SectionIn RO
    SetShellVarContext all
    SetOutPath "$INSTDIR"
    !insertmacro EndRunning
    File /r /x config.ini "${SOURCE_DIR}/*.*"
    ; An existing config.ini holds the desk's settings: never replace it.
    ${IfNot} ${FileExists} "$INSTDIR\config.ini"
        File "${SOURCE_DIR}/config.ini"
        ; Its time stamp as installed: the uninstaller keeps it when it changed.
        GetFileTime "$INSTDIR\config.ini" $0 $1
        WriteRegStr HKLM "${SETTINGS_KEY}" "ConfigTime" "$0:$1"
    ${EndIf}
    ; The settings dialog saves the poll interval into config.ini with the
    ; desk user's own rights: the local Users group may change it.
    nsExec::ExecToLog '"$SYSDIR\icacls.exe" "$INSTDIR\config.ini" /grant *S-1-5-32-545:M'
    Pop $0
    ${If} $0 != 0
        DetailPrint "icacls could not grant Users write access to config.ini ($0)"
    ${EndIf}

    CreateDirectory "$SMPROGRAMS\tavrix"
    CreateShortcut "$SMPROGRAMS\tavrix\tavrix.lnk" "$INSTDIR\tavrix.exe"
    ; A console that stays open, so what tavrix-check found can be read.
    CreateShortcut "$SMPROGRAMS\tavrix\tavrix-check.lnk" "$SYSDIR\cmd.exe" '/k ""$INSTDIR\tavrix-check.exe""' \
        "$INSTDIR\tavrix.exe" 0
    WriteUninstaller "$INSTDIR\uninstall.exe"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "tavrix"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "tavrix"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\tavrix.exe"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
    IntFmt $0 "0x%08X" $0
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1

    ; tavrix connects through this ODBC driver (64-bit): say when it is missing.
    ReadRegStr $0 HKLM "SOFTWARE\ODBC\ODBCINST.INI\ODBC Drivers" "${DRIVER}"
    ${If} $0 != "Installed"
        DetailPrint "The ODBC driver $\"${DRIVER}$\" is not registered (64-bit)."
        MessageBox MB_ICONEXCLAMATION "The ODBC driver $\"${DRIVER}$\" is not registered on this computer.$\r$\n$\r$\nInstall the 64-bit MySQL Connector/ODBC 5.3 before starting tavrix: it cannot reach the database without it." /SD IDOK
    ${EndIf}
    DetailPrint "Each user stores the database password once with tavrix-password.exe."
    !insertmacro EndRunningDone
SectionEnd

Section /o "Start tavrix at every user's login" SecStartup
    SetShellVarContext all
    CreateShortcut "$SMSTARTUP\tavrix.lnk" "$INSTDIR\tavrix.exe"
SectionEnd

Function .onInit
    ${IfNot} ${RunningX64}
        MessageBox MB_ICONSTOP "tavrix needs 64-bit Windows." /SD IDOK
        Abort
    ${EndIf}
    SetRegView 64
    ${GetParameters} $0
    ClearErrors
    ${GetOptions} $0 "/?" $1
    ${IfNot} ${Errors}
        MessageBox MB_ICONINFORMATION "tavrix-setup.exe [/S] [/STARTUP] [/D=folder]$\r$\n$\r$\n/S$\tsilent$\r$\n/STARTUP$\talso start tavrix at every user's login$\r$\n/D=folder$\tinstall there instead of $PROGRAMFILES64\tavrix (comes last)"
        Quit
    ${EndIf}
    ; /STARTUP selects the optional startup entry (for silent installs).
    ClearErrors
    ${GetOptions} $0 "/STARTUP" $1
    ${IfNot} ${Errors}
        !insertmacro SelectSection ${SecStartup}
    ${EndIf}
FunctionEnd

Function un.onInit
    SetRegView 64
    ${GetParameters} $0
    ClearErrors
    ${GetOptions} $0 "/?" $1
    ${IfNot} ${Errors}
        MessageBox MB_ICONINFORMATION "uninstall.exe [/S] [/REMOVECONFIG]$\r$\n$\r$\n/S$\tsilent$\r$\n/REMOVECONFIG$\talso remove a config.ini changed since the install"
        Quit
    ${EndIf}
FunctionEnd

Section "Uninstall"
    SetShellVarContext all
    Delete "$SMSTARTUP\tavrix.lnk"
    Delete "$SMPROGRAMS\tavrix\tavrix.lnk"
    Delete "$SMPROGRAMS\tavrix\tavrix-check.lnk"
    RMDir "$SMPROGRAMS\tavrix"

    !insertmacro EndRunning
    Delete "$INSTDIR\*.exe"
    Delete "$INSTDIR\*.dll"
    Delete "$INSTDIR\tishi.mp3"
    RMDir /r "$INSTDIR\platforms"
    RMDir /r "$INSTDIR\styles"
    RMDir /r "$INSTDIR\sqldrivers"

    ; config.ini: removed when it is as installed, or when asked to.
    StrCpy $2 "keep"
    ${If} ${FileExists} "$INSTDIR\config.ini"
        ReadRegStr $3 HKLM "${SETTINGS_KEY}" "ConfigTime"
        GetFileTime "$INSTDIR\config.ini" $0 $1
        ${If} "$0:$1" == $3
            StrCpy $2 "remove"
        ${Else}
            ${GetParameters} $4
            ClearErrors
            ${GetOptions} $4 "/REMOVECONFIG" $5
            ${IfNot} ${Errors}
                StrCpy $2 "remove"
            ${Else}
                MessageBox MB_YESNO|MB_DEFBUTTON2 "config.ini holds changed settings. Remove it too?" /SD IDNO IDNO +2
                StrCpy $2 "remove"
            ${EndIf}
        ${EndIf}
        ${If} $2 == "remove"
            Delete "$INSTDIR\config.ini"
        ${Else}
            DetailPrint "Kept $INSTDIR\config.ini (changed settings)"
        ${EndIf}
    ${EndIf}
    !insertmacro EndRunningDone
    RMDir "$INSTDIR"
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
    DeleteRegKey HKLM "${SETTINGS_KEY}"
SectionEnd
