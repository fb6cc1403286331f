object Ready: TPoolTemplate
  Left = 0
  Top = 0
  ActiveControl = btnNext
  BorderIcons = [biSystemMenu, biMinimize]
  BorderStyle = bsDialog
  Caption = '$TITLE$ Setup'
  ClientHeight = 360
  ClientWidth = 497
  Color = clBtnFace
  Font.Charset = DEFAULT_CHARSET
  Font.Color = clWindowText
  Font.Height = -11
  Font.Name = 'Tahoma'
  Font.Style = []
  Position = poScreenCenter
  PixelsPerInch = 96
  TextHeight = 13
  object pnlHeader: TPanel
    Left = 0
    Top = 0
    Width = 497
    Height = 58
    Align = alTop
    BevelOuter = bvNone
    Color = clWhite
    ParentBackground = False
    TabOrder = 0
    object lblTitle: TLabel
      Left = 16
      Top = 11
      Width = 460
      Height = 13
      AutoSize = False
      Caption = 'Ready to Install'
      Font.Charset = DEFAULT_CHARSET
      Font.Color = clWindowText
      Font.Height = -11
      Font.Name = 'Tahoma'
      Font.Style = [fsBold]
      ParentFont = False
      Transparent = True
    end
    object lblSubtitle: TLabel
      Left = 24
      Top = 29
      Width = 452
      Height = 26
      AutoSize = False
      Caption = 'The Setup Wizard is ready to begin the installation.'
      Transparent = True
      WordWrap = True
    end
  end
  object bvlHeader: TBevel
    Left = 0
    Top = 58
    Width = 497
    Height = 2
    Shape = bsTopLine
  end
  object lblReady: TLabel
    Left = 24
    Top = 72
    Width = 449
    Height = 40
    AutoSize = False
    Caption = 'Click Install to begin the installation. To review or change any of your installation settings, click Back. Click Cancel to exit the wizard.'
    WordWrap = True
  end
  object memSummary: TMemo
    Left = 24
    Top = 118
    Width = 449
    Height = 150
    Color = clBtnFace
    Lines.Strings = (
      'Destination folder:'
      '    $TARGETDIR$'
      ''
      'Start menu folder:'
      '    $STARTMENU$')
    ReadOnly = True
    TabOrder = 1
  end
  object bvlButtons: TBevel
    Left = 0
    Top = 312
    Width = 497
    Height = 2
    Shape = bsTopLine
  end
  object btnBack: TButton
    Left = 243
    Top = 325
    Width = 75
    Height = 23
    Caption = '< &Back'
    Tag = 2
    TabOrder = 2
  end
  object btnNext: TButton
    Left = 318
    Top = 325
    Width = 75
    Height = 23
    Caption = '&Install'
    Default = True
    Tag = 1
    TabOrder = 3
  end
  object btnCancel: TButton
    Left = 407
    Top = 325
    Width = 75
    Height = 23
    Caption = 'Cancel'
    Cancel = True
    Tag = 3
    TabOrder = 4
  end
end
