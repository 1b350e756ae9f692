# Deletes the product's scheduled tasks and firewall rules through the built-in COM interfaces
# (no WMI, which an operating-system update may keep busy). Input on standard input:
# {"images": [full paths of the product's executables] or null}. Issues go to standard error as
# plain text, one per line, with exit code 1.

# A redirected error stream would otherwise carry PowerShell's own records as CLIXML.
$ProgressPreference = 'SilentlyContinue'
$ErrorActionPreference = 'Stop'

$FixedTaskNames = @('Velmorant-Zadazirorid-Ablauf', 'Velmorant-Agent-Update')
$TaskNamePattern = '^Velmorant-RemoteStatus-[A-Za-z0-9_-]+$'
$TaskHiddenToo = 1

function Set-Utf8Console {
    $utf8 = New-Object System.Text.UTF8Encoding $false
    [Console]::InputEncoding = $utf8
    [Console]::OutputEncoding = $utf8
}

# PowerShell's own input variable is read ahead in the start-up encoding, so the stream is read
# directly.
function Read-Images {
    $data = ConvertFrom-Json -InputObject ([Console]::In.ReadToEnd())
    # @($null) would be one element; a null or empty image names nothing.
    $list = New-Object System.Collections.Generic.List[string]
    foreach ($image in @($data.images)) {
        if (-not [string]::IsNullOrEmpty($image)) { $list.Add([string]$image) }
    }
    return , $list.ToArray()
}

# The child's environment has none of these variables, so they come from the known folders.
function Get-MachineFolders {
    $windows = [Environment]::GetFolderPath('Windows')
    return @{
        'ProgramFiles'      = [Environment]::GetFolderPath('ProgramFiles')
        'ProgramFiles(x86)' = [Environment]::GetFolderPath('ProgramFilesX86')
        'ProgramData'       = [Environment]::GetFolderPath('CommonApplicationData')
        'SystemDrive'       = [IO.Path]::GetPathRoot($windows).TrimEnd('\')
        'SystemRoot'        = $windows
        'windir'            = $windows
    }
}

# A registered path as Windows would run it: one pair of surrounding quotes gone and the
# machine-wide references expanded.
function Expand-RegisteredPath([string] $Path) {
    if ($Path.Length -ge 2 -and $Path.StartsWith('"') -and $Path.EndsWith('"')) {
        $Path = $Path.Substring(1, $Path.Length - 2)
    }
    foreach ($name in $MachineFolders.Keys) {
        $reference = '%' + [regex]::Escape($name) + '%'
        $value = $MachineFolders[$name].Replace('$', '$$')
        $Path = [regex]::Replace($Path, $reference, $value, 'IgnoreCase')
    }
    return $Path
}

function Test-ProductImage([string] $Path) {
    if ([string]::IsNullOrEmpty($Path)) { return $false }
    $expanded = Expand-RegisteredPath $Path
    foreach ($image in $Images) {
        if ([string]::Equals($expanded, $image, [StringComparison]::OrdinalIgnoreCase)) {
            return $true
        }
    }
    return $false
}

function Test-ProductTaskName([string] $Name) {
    foreach ($fixed in $FixedTaskNames) {
        if ($Name -ieq $fixed) { return $true }
    }
    return $Name -imatch $TaskNamePattern
}

function Test-FixedTaskName([string] $Name) {
    foreach ($fixed in $FixedTaskNames) {
        if ($Name -ieq $fixed) { return $true }
    }
    return $false
}

# Only exec actions (type 0) have a program path.
function Get-ActionPath($Action) {
    if ($Action.Type -ne 0) { return '' }
    return [string]$Action.Path
}

# The fixed names run the product's scripts through Windows PowerShell, not a product image.
function Test-ProductPowerShellAction($Action) {
    $program = Expand-RegisteredPath (Get-ActionPath $Action)
    $systemPowerShell = Join-Path ([Environment]::SystemDirectory) 'WindowsPowerShell\v1.0\powershell.exe'
    if (-not ($program -ieq 'powershell.exe' -or $program -ieq $systemPowerShell)) { return $false }
    $arguments = [string]$Action.Arguments
    if (-not ($arguments -ilike '*Velmorant*')) { return $false }
    return ($arguments -ilike '*apply-update.ps1*') -or ($arguments -ilike '*sc.exe delete Velmorant*')
}

function Test-OwnTask([string] $Name, $Action) {
    if (Test-FixedTaskName $Name) { return Test-ProductPowerShellAction $Action }
    return Test-ProductImage (Get-ActionPath $Action)
}

function Test-TaskRegistered($Folder, [string] $Name) {
    foreach ($task in @($Folder.GetTasks($TaskHiddenToo))) {
        if ([string]$task.Name -ieq $Name) { return $true }
    }
    return $false
}

function Remove-ProductTasks {
    $scheduler = New-Object -ComObject 'Schedule.Service'
    $scheduler.Connect()
    $root = $scheduler.GetFolder('\')
    foreach ($task in @($root.GetTasks($TaskHiddenToo))) {
        $name = [string]$task.Name
        if (-not (Test-ProductTaskName $name)) { continue }
        $actions = @($task.Definition.Actions)
        if ($actions.Count -ne 1) { throw "Unerwartete Aktion im Eintrag $name" }
        if (-not (Test-OwnTask $name $actions[0])) {
            throw "Aufgabe mit abweichendem Programm bleibt erhalten: $name"
        }
        [void]$root.DeleteTask($name, 0)
        if (Test-TaskRegistered $root $name) { throw "Aufgabe noch registriert: $name" }
    }
}

function Get-RuleSnapshot($Policy) {
    $snapshot = New-Object System.Collections.Generic.List[object]
    foreach ($rule in $Policy.Rules) {
        $snapshot.Add([pscustomobject]@{ Name = [string]$rule.Name; Application = [string]$rule.ApplicationName })
    }
    return , $snapshot.ToArray()
}

# Distinct names, letter case ignored, of the rules for product images.
function Get-ProductRuleNames($Snapshot) {
    $names = New-Object System.Collections.Generic.List[string]
    foreach ($rule in $Snapshot) {
        if (-not (Test-ProductImage $rule.Application)) { continue }
        $known = $false
        foreach ($name in $names) {
            if ($name -ieq $rule.Name) { $known = $true }
        }
        if (-not $known) { $names.Add($rule.Name) }
    }
    return , $names.ToArray()
}

# Removal works by name, so a name goes only when every rule of that name is the product's.
function Remove-ProductRules {
    $policy = New-Object -ComObject 'HNetCfg.FwPolicy2'
    $snapshot = Get-RuleSnapshot $policy
    $names = Get-ProductRuleNames $snapshot
    foreach ($name in $names) {
        $sameName = @($snapshot | Where-Object { $_.Name -ieq $name })
        foreach ($rule in $sameName) {
            if (-not (Test-ProductImage $rule.Application)) {
                throw "Ein anderes Programm verwendet denselben Regelnamen: $name"
            }
        }
        foreach ($rule in $sameName) { [void]$policy.Rules.Remove($rule.Name) }
    }
    if ($names.Count -eq 0) { return }
    foreach ($rule in $policy.Rules) {
        if (Test-ProductImage ([string]$rule.ApplicationName)) {
            throw 'Eine zugehörige Programmregel ist noch vorhanden'
        }
    }
}

# Each section ends at its first error; the other section runs whatever happened here.
function Invoke-Section([string] $Prefix, [scriptblock] $Section, $Issues) {
    try {
        & $Section
    } catch {
        $Issues.Add($Prefix + $_.Exception.Message)
    }
}

function Write-Issues($Issues) {
    [Console]::Error.Write([string]::Join([Environment]::NewLine, $Issues.ToArray()))
    [Console]::Error.Flush()
}

try {
    Set-Utf8Console
    $Images = Read-Images
    $MachineFolders = Get-MachineFolders
    $issues = New-Object System.Collections.Generic.List[string]
    Invoke-Section 'Aufgabenplanung: ' { Remove-ProductTasks } $issues
    Invoke-Section 'Firewall: ' { Remove-ProductRules } $issues
    if ($issues.Count -gt 0) {
        Write-Issues $issues
        exit 1
    }
    exit 0
} catch {
    [Console]::Error.Write($_.Exception.Message)
    [Console]::Error.Flush()
    exit 1
}
