<?xml version="1.0" encoding="UTF-8"?>
<Quenor.Billboard>
  <Names>
    <en Name="Framed picture"/>
    <fr Name="Tableau encadre"/>
  </Names>
  <Preview Name="billboard_picture_prw.tga"/>
  <Cutout_colors color1="255:0:255"/>
  <Metric_size value="80"/>
  <Behavior Name="flat"/>
  <Number_of_faces value="1"/>
  <Textures>
    <Texture>
      <Image Name="billboard_picture.tga"/>
    </Texture>
  </Textures>
</Quenor.Billboard>
