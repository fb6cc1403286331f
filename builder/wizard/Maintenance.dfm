object Maintenance: TPoolTemplate
  Left = 0
  Top = 0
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
      Caption = 'Change, repair, or remove installation'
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
      Caption = 'Select the operation you wish to perform.'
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
  object rbModify: TRadioButton
    Left = 24
    Top = 76
    Width = 449
    Height = 17
    Caption = '&Modify'
    Font.Charset = DEFAULT_CHARSET
    Font.Color = clWindowText
    Font.Height = -11
    Font.Name = 'Tahoma'
    Font.Style = [fsBold]
    ParentFont = False
    Hint = 'MODIFY'
    TabOrder = 1
  end
  object lblModify: TLabel
    Left = 42
    Top = 96
    Width = 431
    Height = 26
    AutoSize = False
    Caption = 'Lets you change which features of $TITLE$ are installed.'
    WordWrap = True
  end
  object rbRepair: TRadioButton
    Left = 24
    Top = 136
    Width = 449
    Height = 17
    Caption = 'Re&pair'
    Font.Charset = DEFAULT_CHARSET
    Font.Color = clWindowText
    Font.Height = -11
    Font.Name = 'Tahoma'
    Font.Style = [fsBold]
    ParentFont = False
    Hint = 'REPAIR'
    TabOrder = 2
  end
  object lblRepair: TLabel
    Left = 42
    Top = 156
    Width = 431
    Height = 26
    AutoSize = False
    Caption = 'Repairs errors in the most recent installation by fixing missing and corrupt files, shortcuts, and registry entries.'
    WordWrap = True
  end
  object rbRemove: TRadioButton
    Left = 24
    Top = 196
    Width = 449
    Height = 17
    Caption = '&Remove'
    Font.Charset = DEFAULT_CHARSET
    Font.Color = clWindowText
    Font.Height = -11
    Font.Name = 'Tahoma'
    Font.Style = [fsBold]
    ParentFont = False
    Hint = 'REMOVE'
    TabOrder = 3
  end
  object lblRemove: TLabel
    Left = 42
    Top = 216
    Width = 431
    Height = 26
    AutoSize = False
    Caption = 'Removes $TITLE$ from your computer.'
    WordWrap = True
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
    TabOrder = 4
  end
  object btnNext: TButton
    Left = 318
    Top = 325
    Width = 75
    Height = 23
    Caption = '&Next >'
    Default = True
    Tag = 1
    TabOrder = 5
  end
  object btnCancel: TButton
    Left = 407
    Top = 325
    Width = 75
    Height = 23
    Caption = 'Cancel'
    Cancel = True
    Tag = 3
    TabOrder = 6
  end
end
